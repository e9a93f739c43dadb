/*
 * Writes and reads the three moderation records, each a guest UUID followed by one or two bytes.
 * Values pass through unchecked in both directions; only missing bytes make a reader return
 * nothing.
 */
#include "protocol/moderation_records.h"

namespace velvane::protocol {

void appendGuestIDAndTwoBytes(WireWriter& writer, const Uuid& id, std::uint8_t first, std::uint8_t second) {
    writer.appendUUID(id);
    writer.appendUInt8(first);
    writer.appendUInt8(second);
}

void GuestMuteWire::write(WireWriter& writer) const { appendGuestIDAndTwoBytes(writer, guestID, channel, muted); }

std::optional<GuestMuteWire> GuestMuteWire::read(WireReader& reader) {
    auto id = reader.readUUID();
    // The length check covers both dereferences below.
    if (!id || !reader.has(2)) return std::nullopt;
    GuestMuteWire record;
    record.guestID = *id;
    record.channel = *reader.readUInt8();
    record.muted = *reader.readUInt8();
    return record;
}

void GuestKickWire::write(WireWriter& writer) const {
    writer.appendUUID(guestID);
    writer.appendUInt8(reason);
}

std::optional<GuestKickWire> GuestKickWire::read(WireReader& reader) {
    auto id = reader.readUUID();
    if (!id) return std::nullopt;
    auto reason = reader.readUInt8();
    if (!reason) return std::nullopt;
    return GuestKickWire{*id, *reason};
}

void GuestHardResyncWire::write(WireWriter& writer) const {
    // The reason goes before the channel, unlike the mute record, which starts with its channel.
    appendGuestIDAndTwoBytes(writer, guestID, reason, channel);
}

std::optional<GuestHardResyncWire> GuestHardResyncWire::read(WireReader& reader) {
    auto id = reader.readUUID();
    if (!id) return std::nullopt;
    auto reason = reader.readUInt8();
    if (!reason) return std::nullopt;
    // A record ending after the reason is still accepted: the missing channel becomes 0xFF,
    // whereas a missing reason rejects it.
    return GuestHardResyncWire{*id, *reason, reader.readUInt8().value_or(0xFF)};
}

}  // namespace velvane::protocol
