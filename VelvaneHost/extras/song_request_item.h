#pragma once
// One open song request as the host window and the DJ list it, its identity rules and
// display texts, and the one-byte masks of channels that take requests. Plain values and
// pure functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/channel.h"
#include "protocol/song_request_wire.h"
#include "protocol/uuid.h"

namespace velvane::extras {

struct SongRequestItem {
    std::uint64_t trackID = 0;  // 0 for a request by title and artist only
    std::string title;          // trimmed, at most 48 UTF-8 bytes
    std::string artist;         // trimmed, at most 32
    protocol::Uuid addedBy;     // the first guest who asked
    std::string addedByName;    // trimmed, at most 24; may be empty
    protocol::VelvaneChannel channel = protocol::VelvaneChannel::red;
    std::int64_t count = 1;     // 1 to 255
    std::uint64_t addedAt = 0;  // creation stamp; orders entries of equal count

    // The channel's raw value, "-" and the decimal trackID ("1-4711"); title-only requests
    // of one channel share "<channel>-0".
    [[nodiscard]] std::string id() const;
    // songRequestKey of the entry.
    [[nodiscard]] std::string key() const;

    friend bool operator==(const SongRequestItem&, const SongRequestItem&) = default;
};

// "id:" and the decimal track id when it is not 0; otherwise "ta:", the trimmed lower-cased
// title, "|" and the trimmed lower-cased artist.
[[nodiscard]] std::string songRequestKey(std::uint64_t trackID, std::string_view title, std::string_view artist);

// Trimmed of white space and line breaks, then cut to at most `limit` UTF-8 bytes without
// splitting a scalar.
[[nodiscard]] std::string trimmedUTF8Prefix(std::string_view text, std::size_t limit);

// "title, artist", or whichever is not empty (both trimmed).
[[nodiscard]] std::string songRequestTitleLine(std::string_view title, std::string_view artist);
// The trimmed name or "a guest"; from a count of 2 on followed by " · x" and the count.
[[nodiscard]] std::string songRequestRequesterLine(std::string_view name, std::int64_t count);

// The entry a record stands for (count 0 read as 1, addedAt 0); nothing for a channel above 2.
[[nodiscard]] std::optional<SongRequestItem> songRequestItem(const protocol::SongRequestWire& record);

// True when the raw channel value is below 8 and its bit is set. Unlike
// protocol::channelMaskContains, 0xFF is an ordinary mask here.
[[nodiscard]] constexpr bool channelBitIsSet(std::uint8_t channel, std::uint8_t mask) noexcept {
    return channel < 8 && (mask & (1u << channel)) != 0;
}
// The mask with the channel's bit set (on) or cleared; unchanged for raw values of 8 and up.
[[nodiscard]] constexpr std::uint8_t channelMaskSetting(bool on, std::uint8_t channel, std::uint8_t mask) noexcept {
    if (channel >= 8) return mask;
    const auto bit = static_cast<std::uint8_t>(1u << channel);
    return static_cast<std::uint8_t>(on ? (mask | bit) : (mask & ~bit));
}

}  // namespace velvane::extras
