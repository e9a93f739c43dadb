#pragma once
// The records a DJ and the host exchange inside djControl, djChannelInfo and channelCaption.
// Plain values compared field by field. Writers never fail (texts are cut on character
// boundaries, surplus items and guests left out); readers yield nothing on the cases noted,
// which makes the whole message undecodable. Values are not range-checked: the host's
// handling decides what an odd channel or kind means.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/reaction_wire.h"
#include "protocol/uuid.h"
#include "protocol/wire_reader.h"
#include "protocol/wire_writer.h"

namespace velvane::protocol {

// The name a DJ goes by, cut the same way by the DJ (its own name) and the host (every hello).
inline constexpr std::size_t kDJNameByteLimit = 32;

// Newlines and tabs become blanks, the ends are trimmed; an empty result takes the trimmed
// fallback, then "DJ"; a result longer than 32 UTF-8 bytes is cut there without splitting a
// code point ("DJ" when nothing is left).
[[nodiscard]] std::string cleanDJName(std::string_view name, std::string_view fallback);

enum class DJControlKind : std::uint8_t { pause = 1, nowPlaying = 2, requestChannel = 3, acceptingRequests = 4 };

// djControl: 20 to 68 bytes.
struct DJControlWire {
    static constexpr std::size_t kTextLimit = 48;

    Uuid djID;
    std::uint8_t kind = 0;
    std::uint8_t channel = 255;  // 255 for none
    std::uint8_t flag = 0;
    std::string text;

    // Kinds 1 to 4; nothing for 0 and 5 to 255.
    [[nodiscard]] std::optional<DJControlKind> controlKind() const noexcept;

    void write(WireWriter& writer) const;
    // The UUID and 3 bytes are required; a missing or bad text reads as empty text.
    [[nodiscard]] static std::optional<DJControlWire> read(WireReader& reader);

    friend bool operator==(const DJControlWire&, const DJControlWire&) = default;
};

// One guest row of the DJ channel information.
struct DJGuestWire {
    static constexpr std::size_t kNameLimit = 24;

    Uuid guestID;
    std::uint8_t muted = 0;        // 1 when the guest muted the DJ's channel
    std::string name;              // display name, cut to 24 bytes on the wire
    std::uint8_t syncQuality = 0;  // 1 best to 3 worst; 0 when the reader got none

    friend bool operator==(const DJGuestWire&, const DJGuestWire&) = default;
};

// djChannelInfo: what the host tells a seated DJ about its channel every second.
struct DJChannelInfoWire {
    static constexpr std::size_t kMaxItemsWritten = 24;
    static constexpr std::size_t kMaxGuestsWritten = 12;

    std::uint8_t channel = 0;
    std::uint16_t listeners = 0;
    std::uint8_t live = 0;
    std::uint8_t itemCount = 0;  // as read; the writer counts the items it writes
    std::vector<VelvaneReactionCount> items;
    std::uint16_t listenersRed = 0;
    std::uint16_t listenersGreen = 0;
    std::uint16_t listenersBlue = 0;
    std::vector<DJGuestWire> guests;

    // Writes at most 24 items whose emoji passes the emoji test (an item that fails is left
    // out and the count byte counts only what was written, so the record stays readable), the
    // three listener counts, at most 12 guest rows and their sync-quality bytes as a block.
    void write(WireWriter& writer) const;
    // Needs 5 bytes, then every announced item (a bad emoji rejects the record). Missing
    // per-channel counts are filled from `listeners`; short guest data keeps the complete rows.
    [[nodiscard]] static std::optional<DJChannelInfoWire> read(WireReader& reader);

    friend bool operator==(const DJChannelInfoWire&, const DJChannelInfoWire&) = default;
};

// channelCaption: 2 to 50 bytes. Its bytes are written by the message encoder.
struct ChannelCaptionWire {
    static constexpr std::size_t kTextLimit = 48;

    std::uint8_t channel = 0;
    std::string text;  // empty clears the caption

    void write(WireWriter& writer) const;
    // Needs 2 bytes; a bad text reads as empty text.
    [[nodiscard]] static std::optional<ChannelCaptionWire> read(WireReader& reader);

    friend bool operator==(const ChannelCaptionWire&, const ChannelCaptionWire&) = default;
};

}  // namespace velvane::protocol
