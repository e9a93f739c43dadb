#include "engine/host_engine.h"

namespace velvane::engine {

void HostEngine::publishCrowdQueueSnapshot() { RUN_ON(main_); }
void HostEngine::broadcastQueueState() { RUN_ON(main_); }
void HostEngine::loadCrowdQueueSongIntoPlayer(bool) { RUN_ON(main_); }
void HostEngine::skipCrowdQueueSong(const std::string&) { RUN_ON(main_); }

}  // namespace velvane::engine
