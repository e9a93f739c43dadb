#pragma once
// The 10 s pause between two resyncs of everyone on the same channel, per channel, for one
// party: a new party (a different start date) starts with no pause. Part of the host engine.
//
// Owning queue: main. Times are wall-clock dates, as the channel page shows them.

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

    explicit ChannelResyncCooldown(platform::TaskQueue& main) : main_(main) {}

    // True, and `now` recorded for the channel, unless the channel's last resync of everyone
    // in the party that started at `party` is less than 10 s before `now`.
    [[nodiscard]] bool tryStart(VelvaneChannel channel, platform::WallTime now,
                                const std::optional<platform::WallTime>& party);
    // The channel's last resync of everyone in that party.
    [[nodiscard]] std::optional<platform::WallTime> lastAt(VelvaneChannel channel,
                                                           const std::optional<platform::WallTime>& party);

private:
    void followParty(const std::optional<platform::WallTime>& party) VELVANE_REQUIRES(main_);

    platform::TaskQueue& main_;
    std::optional<platform::WallTime> party_ VELVANE_GUARDED_BY(main_);
    std::map<VelvaneChannel, platform::WallTime> lastAt_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::engine
