#include "engine/host_engine.h"

namespace velvane::engine {

void HostEngine::reannounceChannelsLive() { RUN_ON(main_); }

}  // namespace velvane::engine
