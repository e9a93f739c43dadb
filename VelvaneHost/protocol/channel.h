#pragma once
// The three colour channels and the audio codec, as every subsystem shares them. On the wire
// each is one byte; readers pass channel and codec bytes on as they are, and the consuming
// code turns them into these types (a channel byte of 3 or more, or a codec byte of 2 or
// more, gives none).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velvane::protocol {

enum class VelvaneChannel : std::uint8_t { red = 0, green = 1, blue = 2 };

// Iteration order of every per-channel table.
inline constexpr std::array<VelvaneChannel, 3> kAllChannels{VelvaneChannel::red, VelvaneChannel::green,
                                                            VelvaneChannel::blue};

// The byte written for "no channel".
inline constexpr std::uint8_t kNoChannelByte = 255;

[[nodiscard]] constexpr std::uint8_t rawValue(VelvaneChannel channel) noexcept {
    return static_cast<std::uint8_t>(channel);
}

[[nodiscard]] constexpr std::optional<VelvaneChannel> channelFromRaw(std::uint8_t raw) noexcept {
    if (raw > 2) return std::nullopt;
    return static_cast<VelvaneChannel>(raw);
}

// The channel's raw byte, or 255 for none.
[[nodiscard]] constexpr std::uint8_t channelByte(std::optional<VelvaneChannel> channel) noexcept {
    return channel ? rawValue(*channel) : kNoChannelByte;
}

// "Red", "Green", "Blue": the words the window shows.
[[nodiscard]] constexpr std::string_view channelTitle(VelvaneChannel channel) noexcept {
    switch (channel) {
    case VelvaneChannel::red: return "Red";
    case VelvaneChannel::green: return "Green";
    case VelvaneChannel::blue: return "Blue";
    }
    return "Red";
}

// "RED", "GREEN", "BLUE": the words of log lines and message texts.
[[nodiscard]] constexpr std::string_view channelWord(VelvaneChannel channel) noexcept {
    switch (channel) {
    case VelvaneChannel::red: return "RED";
    case VelvaneChannel::green: return "GREEN";
    case VelvaneChannel::blue: return "BLUE";
    }
    return "RED";
}

enum class VelvaneCodec : std::uint8_t { pcm16 = 0, opus = 1 };

inline constexpr std::array<VelvaneCodec, 2> kAllCodecs{VelvaneCodec::pcm16, VelvaneCodec::opus};

[[nodiscard]] constexpr std::uint8_t rawValue(VelvaneCodec codec) noexcept {
    return static_cast<std::uint8_t>(codec);
}

[[nodiscard]] constexpr std::optional<VelvaneCodec> codecFromRaw(std::uint8_t raw) noexcept {
    if (raw > 1) return std::nullopt;
    return static_cast<VelvaneCodec>(raw);
}

}  // namespace velvane::protocol
