#pragma once
// The crowd values carried by reactionBatch, crowdSnapshot and the DJ channel information.
// Plain values compared field by field; their bytes are written by the message codec and
// the DJ channel-information record.

#include <cstdint>
#include <map>
#include <string>

#include "protocol/channel.h"

namespace velvane::protocol {

// One entry of a reaction batch: an emoji that passed sanitizedEmoji, its channel byte and
// how many times it was sent (at most 255).
struct VelvaneReactionCount {
    std::string emoji;
    std::uint8_t channel = 0;
    std::uint8_t count = 0;

    friend bool operator==(const VelvaneReactionCount&, const VelvaneReactionCount&) = default;
};

// Listener counts per channel.
struct VelvaneCrowdSnapshot {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;

    // Each channel's count (0 when absent) clamped to 0...65535.
    [[nodiscard]] static VelvaneCrowdSnapshot fromCounts(const std::map<VelvaneChannel, std::int64_t>& counts);

    friend bool operator==(const VelvaneCrowdSnapshot&, const VelvaneCrowdSnapshot&) = default;
};

}  // namespace velvane::protocol
