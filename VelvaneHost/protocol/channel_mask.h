#pragma once
// Channel masks: one byte with bit (1 << channel) set for each channel in the set (red 1,
// green 2, blue 4). 0xFF stands for an unknown set: it counts as holding every channel (a
// reader's default when a mask byte is absent).

#include <cstdint>
#include <map>
#include <string>

#include "protocol/channel.h"

namespace velvane::protocol {

using ChannelMask = std::uint8_t;

inline constexpr ChannelMask kUnknownChannelMask = 0xFF;

[[nodiscard]] constexpr ChannelMask channelBit(VelvaneChannel channel) noexcept {
    return static_cast<ChannelMask>(1u << rawValue(channel));
}

// True when the mask is 0xFF; otherwise when the channel byte is below 8 and its bit is set.
[[nodiscard]] constexpr bool channelMaskContains(std::uint8_t channel, ChannelMask mask) noexcept {
    if (mask == kUnknownChannelMask) return true;
    return channel < 8 && (mask & (1u << channel)) != 0;
}

// The mask of the channels whose entry is present and true.
[[nodiscard]] ChannelMask channelMaskFromFlags(const std::map<VelvaneChannel, bool>& flags);

// For logs: "unknown" for 0xFF; otherwise the upper-case words of the set channels in the
// order red, green, blue joined by ","; "none" when no channel bit is set (bits 3 to 7 are
// ignored).
[[nodiscard]] std::string channelMaskText(ChannelMask mask);

}  // namespace velvane::protocol
