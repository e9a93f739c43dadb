#pragma once
// The 37 message kinds by their one-byte type code, and the 8-byte message header every
// message starts with: "VLVN", version 1, the type code, and a 16-bit reserved field written
// as 0 and ignored when read. There is no length field: a message ends where its last field
// ends.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/wire_writer.h"

namespace velvane::protocol {

enum class VelvaneMessageType : std::uint8_t {
    hello = 1,
    syncRequest = 2,
    syncReply = 3,
    status = 4,
    play = 5,
    stop = 6,
    goodbye = 7,
    subscribe = 8,
    unsubscribe = 9,
    audio = 10,
    streamStatus = 11,
    helloAck = 12,
    hostChannelsLive = 13,
    streamConfig = 14,
    reaction = 15,
    reactionBatch = 16,
    crowdSnapshot = 17,
    guestStats = 18,
    queueSearch = 19,
    queueSearchResults = 20,
    queueAdd = 21,
    queueVote = 22,
    queueState = 23,
    queueReject = 24,
    syncCheckState = 25,
    djHello = 26,
    djHelloAck = 27,
    djDecision = 28,
    djAudio = 29,
    djLeave = 30,
    djChannelInfo = 31,
    channelCaption = 32,
    djControl = 33,
    songRequest = 34,
    guestMute = 35,
    guestKick = 36,
    guestHardResync = 37,
};

inline constexpr std::uint8_t kFirstMessageTypeCode = 1;
inline constexpr std::uint8_t kLastMessageTypeCode = 37;
inline constexpr std::size_t kMessageHeaderBytes = 8;
inline constexpr std::uint8_t kProtocolVersion = 1;
inline constexpr std::uint8_t kMessageMagic[4] = {'V', 'L', 'V', 'N'};

// The kind whose code is the byte; nothing for 0 and for codes above 37.
[[nodiscard]] constexpr std::optional<VelvaneMessageType> messageTypeFromRaw(std::uint8_t raw) noexcept {
    if (raw < kFirstMessageTypeCode || raw > kLastMessageTypeCode) return std::nullopt;
    return static_cast<VelvaneMessageType>(raw);
}

[[nodiscard]] constexpr std::uint8_t rawValue(VelvaneMessageType type) noexcept {
    return static_cast<std::uint8_t>(type);
}

// The kind's name for logs ("hello", "syncRequest", …).
[[nodiscard]] std::string_view messageTypeName(VelvaneMessageType type) noexcept;

// Appends the 8-byte header.
void appendMessageHeader(WireWriter& writer, VelvaneMessageType type);

}  // namespace velvane::protocol
