/*
 * Keeps one end time per channel and counts the channel as paused until the host clock reaches it.
 */
#include "engine/channel_resync_cooldown.h"

namespace velvane::engine {
namespace {

constexpr auto kPauseNs =
    static_cast<platform::HostNanos>(std::chrono::nanoseconds(ChannelResyncCooldown::kPause).count());

}  // namespace

bool ChannelResyncCooldown::tryStart(VelvaneChannel channel) {
    RUN_ON(main_);
    if (pausedUntil(channel)) return false;
    endsAt_[channel] = clock_.nowNs() + kPauseNs;
    return true;
}

std::optional<platform::HostNanos> ChannelResyncCooldown::pausedUntil(VelvaneChannel channel) const {
    RUN_ON(main_);
    auto it = endsAt_.find(channel);
    // The end itself is outside the pause: with an end of 50, 49 is still paused and 50 is not.
    if (it == endsAt_.end() || clock_.nowNs() >= it->second) return std::nullopt;
    return it->second;
}

void ChannelResyncCooldown::reset() {
    RUN_ON(main_);
    endsAt_.clear();
}

}  // namespace velvane::engine
