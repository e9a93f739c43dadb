#include "engine/channel_resync_cooldown.h"

namespace velvane::engine {

void ChannelResyncCooldown::followParty(const std::optional<platform::WallTime>& party) {
    if (party == party_) return;
    party_ = party;
    lastAt_.clear();
}

bool ChannelResyncCooldown::tryStart(VelvaneChannel channel, platform::WallTime now,
                                     const std::optional<platform::WallTime>& party) {
    RUN_ON(main_);
    followParty(party);
    auto it = lastAt_.find(channel);
    if (it != lastAt_.end() && now - it->second < kPause) return false;
    lastAt_[channel] = now;
    return true;
}

std::optional<platform::WallTime> ChannelResyncCooldown::lastAt(VelvaneChannel channel,
                                                                const std::optional<platform::WallTime>& party) {
    RUN_ON(main_);
    followParty(party);
    auto it = lastAt_.find(channel);
    if (it == lastAt_.end()) return std::nullopt;
    return it->second;
}

}  // namespace velvane::engine
