/*
 * Writes and reads the Crowd Queue records, which nest: a state holds items and an item starts
 * with its song. Each decode takes the fields in exactly the order its encode wrote them, since
 * nothing on the wire names a field, so the two must change together. A failure in an inner record
 * passes straight up and rejects the outer one.
 */
#include "protocol/crowd_queue_wire.h"

#include <algorithm>

namespace velvane::protocol {

void CrowdQueueSongWire::encode(WireWriter& writer) const {
    writer.appendUUID(id);
    writer.appendUInt32(durationMs);
    writer.appendString(title, kTitleLimit);
    writer.appendString(artist, kArtistLimit);
}

std::optional<CrowdQueueSongWire> CrowdQueueSongWire::decode(WireReader& reader) {
    auto id = reader.readUUID();
    if (!id) return std::nullopt;
    auto duration = reader.readUInt32();
    if (!duration) return std::nullopt;
    auto title = reader.readString(kTitleLimit);
    if (!title) return std::nullopt;
    auto artist = reader.readString(kArtistLimit);
    if (!artist) return std::nullopt;
    return CrowdQueueSongWire{*id, *duration, std::move(*title), std::move(*artist)};
}

// A lead of 40000 is stored as 32767; a bare cast would wrap it to a negative score.
std::int16_t CrowdQueueItemWire::clampedScore(std::int64_t up, std::int64_t down) noexcept {
    // Vote sets are counts far below the 64-bit range, so the difference cannot overflow.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(up - down, INT16_MIN, INT16_MAX));
}

void CrowdQueueItemWire::encode(WireWriter& writer) const {
    song.encode(writer);
    writer.appendInt16(score);
    writer.appendUUID(addedBy);
    writer.appendString(addedByName, kNameLimit);
}

std::optional<CrowdQueueItemWire> CrowdQueueItemWire::decode(WireReader& reader) {
    auto song = CrowdQueueSongWire::decode(reader);
    // The 19 bytes are 2 of score, 16 of addedBy and 1 of name length, which is why the next two
    // reads are dereferenced unchecked.
    if (!song || !reader.has(19)) return std::nullopt;
    CrowdQueueItemWire item;
    item.song = std::move(*song);
    item.score = *reader.readInt16();
    item.addedBy = *reader.readUUID();
    auto name = reader.readString(kNameLimit);
    if (!name) return std::nullopt;
    item.addedByName = std::move(*name);
    return item;
}

void CrowdQueueStateWire::encode(WireWriter& writer) const {
    // The reader decides from this bit alone whether an item follows, so a stale bit in flags
    // would shift every later field.
    writer.appendUInt8(channel);
    const auto writtenFlags = static_cast<std::uint8_t>(nowPlaying ? (flags | kFlagNowPlaying)
                                                                   : (flags & ~kFlagNowPlaying));
    writer.appendUInt8(writtenFlags);
    if (nowPlaying) nowPlaying->encode(writer);

    const std::size_t reserve = nowPlaying ? 211 : 11;
    // Items collect in a side buffer because their count byte goes out before them and is known
    // only when the loop ends.
    WireWriter items(kMessageByteCap);
    std::size_t taken = 0;
    for (const auto& item : upNext) {
        if (taken == kMaxUpNextWritten) break;
        const std::size_t before = items.size();
        item.encode(items);
        // The item is encoded first and measured afterwards, then cut off whole, so the count
        // never covers a partial item. Six items of 145 bytes take 870, and 870 + 211 = 1081 still
        // fits.
        if (items.size() + reserve > kMessageByteCap) {
            items.truncate(before);
            break;
        }
        ++taken;
    }
    writer.appendUInt8(static_cast<std::uint8_t>(taken));
    writer.appendBytes(items.bytes());
}

std::optional<CrowdQueueStateWire> CrowdQueueStateWire::decode(WireReader& reader) {
    if (!reader.has(3)) return std::nullopt;
    CrowdQueueStateWire state;
    state.channel = *reader.readUInt8();
    state.flags = *reader.readUInt8();
    if (state.flags & kFlagNowPlaying) {
        auto item = CrowdQueueItemWire::decode(reader);
        if (!item) return std::nullopt;
        state.nowPlaying = std::move(*item);
    }
    // The three bytes checked at the top cover this count only when no now-playing item was read
    // in between, so it is checked again.
    auto count = reader.readUInt8();
    if (!count) return std::nullopt;
    state.upNext.reserve(*count);
    for (unsigned i = 0; i < *count; ++i) {
        auto item = CrowdQueueItemWire::decode(reader);
        if (!item) return std::nullopt;
        state.upNext.push_back(std::move(*item));
    }
    return state;
}

}  // namespace velvane::protocol
