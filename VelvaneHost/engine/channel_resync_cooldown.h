#pragma once
// The 10 s pause between two resyncs of everyone on the same channel, per channel, for one
// party: a new party starts with no pause. Part of the host engine.
//
// Owning queue: main. Times are host time (the injected monotonic clock), so a change of the
// date or a clock adjustment neither lengthens nor ends a pause.

#include "platform/clock.h"
#include "platform/sequence_checker.h"
#include "protocol/channel.h"

#include <chrono>
#include <map>
#include <optional>

namespace velvane::engine {

using protocol::VelvaneChannel;

class ChannelResyncCooldown {
public:
    static constexpr std::chrono::seconds kPause{10};

    ChannelResyncCooldown(platform::TaskQueue& main, const platform::HostClock& clock) : main_(main), clock_(clock) {}

    // True, and the pause started for the channel, unless the channel is paused now.
    [[nodiscard]] bool tryStart(VelvaneChannel channel);
    // The host time at which the channel's pause ends; none when it is not paused now.
    [[nodiscard]] std::optional<platform::HostNanos> pausedUntil(VelvaneChannel channel) const;
    // A party starts: no channel is paused.
    void reset();

private:
    platform::TaskQueue& main_;
    const platform::HostClock& clock_;
    std::map<VelvaneChannel, platform::HostNanos> endsAt_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::engine
