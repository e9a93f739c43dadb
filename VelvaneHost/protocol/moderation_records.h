#pragma once
// The moderation records carried by guestMute, guestKick and guestHardResync: the host user
// (or a DJ, through the host) mutes a guest on a channel, kicks a guest, or makes a guest
// resynchronise from scratch; a guest reports its own hard resyncs with the same record.
// Plain values. Readers yield nothing on short input, which makes the whole message
// undecodable.

#include <cstdint>
#include <optional>

#include "protocol/uuid.h"
#include "protocol/wire_reader.h"
#include "protocol/wire_writer.h"

namespace velvane::protocol {

// The UUID's 16 bytes, then two single bytes.
void appendGuestIDAndTwoBytes(WireWriter& writer, const Uuid& id, std::uint8_t first, std::uint8_t second);

struct GuestMuteWire {
    Uuid guestID;
    std::uint8_t channel = 0;  // VelvaneChannel raw value
    std::uint8_t muted = 0;    // 1 mutes, 0 unmutes

    void write(WireWriter& writer) const;
    // Nothing unless 16 + 2 bytes remain.
    [[nodiscard]] static std::optional<GuestMuteWire> read(WireReader& reader);

    friend bool operator==(const GuestMuteWire&, const GuestMuteWire&) = default;
};

struct GuestKickWire {
    Uuid guestID;
    std::uint8_t reason = 0;  // the host always sends 0

    void write(WireWriter& writer) const;
    // Nothing unless 16 + 1 bytes remain.
    [[nodiscard]] static std::optional<GuestKickWire> read(WireReader& reader);

    friend bool operator==(const GuestKickWire&, const GuestKickWire&) = default;
};

struct GuestHardResyncWire {
    // 0 one guest, ordered by the host user or a DJ; 4 every guest of a channel, ordered the
    // same ways; 1 a guest's own manual resync; 2 and 3 a guest's own automatic resync.
    Uuid guestID;
    std::uint8_t reason = 0;
    std::uint8_t channel = 0xFF;  // VelvaneChannel raw value; 0xFF when absent on the wire

    // The reason byte when below 5, else 0. Consumers interpret the reason through this.
    [[nodiscard]] std::uint8_t reasonCode() const noexcept { return reason < 5 ? reason : 0; }

    void write(WireWriter& writer) const;
    // Nothing unless 16 + 1 bytes remain; the channel is read when a byte is left.
    [[nodiscard]] static std::optional<GuestHardResyncWire> read(WireReader& reader);

    friend bool operator==(const GuestHardResyncWire&, const GuestHardResyncWire&) = default;
};

}  // namespace velvane::protocol
