#pragma once
// The published summary of the crowd's reactions over the last 300 s, and one floating
// reaction bubble as the views draw it. Plain values.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "protocol/channel.h"

namespace velvane::extras {

struct VelvaneReactionSummary {
    std::map<std::string, std::int64_t> windowCounts;                          // per emoji, last 300 s
    std::map<std::string, std::map<std::uint8_t, std::int64_t>> channelCounts;  // per emoji and channel
    std::int64_t total = 0;
    std::int64_t typeCount = 0;  // emoji with a window count above 0
    std::map<protocol::VelvaneChannel, std::int64_t> skipUnique;     // guests who sent "⏩" in 60 s; all three channels
    std::map<protocol::VelvaneChannel, std::int64_t> skipListeners;  // as the caller passed them
    std::vector<std::string> displayOrder;

    // The emoji of displayOrder, in that order, whose window count is above 0, with it.
    [[nodiscard]] std::vector<std::pair<std::string, std::int64_t>> tallies() const;
    // The emoji's window count on red, green and blue (0 when absent).
    [[nodiscard]] std::map<protocol::VelvaneChannel, std::int64_t> channelCountsFor(const std::string& emoji) const;

    friend bool operator==(const VelvaneReactionSummary&, const VelvaneReactionSummary&) = default;
};

struct HostReactionBubble {
    std::uint64_t id = 0;  // serial number
    std::string emoji;
    protocol::VelvaneChannel channel = protocol::VelvaneChannel::red;
    platform::WallTime born;
    double xNorm = 0;     // horizontal start as a fraction of the width, 0.12 to 0.88
    double drift = 0;     // sideways travel over its life as a fraction of the width, -0.16 to 0.16
    double size = 0;      // points, 28 to 44
    double duration = 0;  // seconds, 2.0 to 3.2

    friend bool operator==(const HostReactionBubble&, const HostReactionBubble&) = default;
};

}  // namespace velvane::extras
