#include "engine/host_engine.h"

namespace velvane::engine {

void HostEngine::reannounceChannelsLive() { RUN_ON(main_); }
std::vector<GuestInfo> HostEngine::driftingGuests() const { return {}; }
GuestSyncQuality HostEngine::overallSyncQuality() const { return GuestSyncQuality::good; }
std::string HostEngine::partyLogExportText() const { return {}; }
bool HostEngine::resyncEveryone(VelvaneChannel, platform::WallTime) { return false; }

}  // namespace velvane::engine
