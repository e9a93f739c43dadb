#include "engine/host_engine.h"

namespace velvane::engine {

void HostEngine::broadcastSyncCheckState() { RUN_ON(main_); }
void HostEngine::monitorAutoOff(VelvaneChannel) { RUN_ON(main_); }
void HostEngine::startMonitor() { RUN_ON(main_); }
std::shared_ptr<audio::HostMonitorPlayer> HostEngine::monitorPlayer() const { return nullptr; }

}  // namespace velvane::engine
