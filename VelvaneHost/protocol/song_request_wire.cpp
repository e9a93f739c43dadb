/*
 * Writes and reads a song request in one fixed field order, which both functions must keep in
 * step. The title, artist and name go last, each under its own length limit.
 */
#include "protocol/song_request_wire.h"

namespace velvane::protocol {

void SongRequestWire::encode(WireWriter& writer) const {
    writer.appendUUID(guestID);
    writer.appendUInt8(channel);
    writer.appendUInt8(action);
    writer.appendUInt64(trackID);
    writer.appendUInt8(count);
    writer.appendString(title, kTitleLimit);
    writer.appendString(artist, kArtistLimit);
    writer.appendString(name, kNameLimit);
}

std::optional<SongRequestWire> SongRequestWire::decode(WireReader& reader) {
    auto id = reader.readUUID();
    // The 11 bytes are channel, action, the 8-byte track ID and count (1 + 1 + 8 + 1), so the four
    // dereferences below cannot meet an empty value.
    if (!id || !reader.has(11)) return std::nullopt;
    SongRequestWire record;
    record.guestID = *id;
    record.channel = *reader.readUInt8();
    record.action = *reader.readUInt8();
    record.trackID = *reader.readUInt64();
    record.count = *reader.readUInt8();
    auto title = reader.readString(kTitleLimit);
    if (!title) return std::nullopt;
    auto artist = reader.readString(kArtistLimit);
    if (!artist) return std::nullopt;
    auto name = reader.readString(kNameLimit);
    if (!name) return std::nullopt;
    record.title = std::move(*title);
    record.artist = std::move(*artist);
    record.name = std::move(*name);
    return record;
}

}  // namespace velvane::protocol
