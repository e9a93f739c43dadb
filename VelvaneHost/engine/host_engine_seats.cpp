#include "engine/host_engine.h"

namespace velvane::engine {

void HostEngine::takeChannelBack(VelvaneChannel, bool) { RUN_ON(main_); }
void HostEngine::syncDJChannelStreaming() { RUN_ON(main_); }
void HostEngine::sendChannelInfoToDJs() { RUN_ON(main_); }

}  // namespace velvane::engine
