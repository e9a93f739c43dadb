/*
 * Cleans DJ names and writes and reads the records a DJ and the host exchange. Each read mirrors
 * the field order of its write. The readers are strict about the leading fixed fields and lenient
 * about what trails them: a bad text becomes empty, and channel information cut short after its
 * items still yields a record with defaults or derived values.
 */
#include "protocol/dj_wire.h"

#include <algorithm>

#include "protocol/text_rules.h"

namespace velvane::protocol {

// Only line feeds and tabs inside the name turn into blanks; other characters there are kept. For
// example, a name of blanks with the fallback " Ann " gives "Ann".
std::string cleanDJName(std::string_view name, std::string_view fallback) {
    std::string flat(name);
    for (char& c : flat) {
        if (c == '\n' || c == '\t') c = ' ';
    }
    std::string cleaned = trimmedWhitespaceAndNewlines(flat);
    if (cleaned.empty()) cleaned = trimmedWhitespaceAndNewlines(fallback);
    if (cleaned.empty()) return "DJ";
    if (cleaned.size() > kDJNameByteLimit) {
        cleaned = utf8Truncated(cleaned, kDJNameByteLimit);
        // The cut backs up to a character boundary, so it can leave nothing; the second test keeps
        // the result from ever being empty.
        if (cleaned.empty()) return "DJ";
    }
    return cleaned;
}

// The range test must come before the cast, which would otherwise yield a value that names no
// enumerator.
std::optional<DJControlKind> DJControlWire::controlKind() const noexcept {
    if (kind < 1 || kind > 4) return std::nullopt;
    return static_cast<DJControlKind>(kind);
}

void DJControlWire::write(WireWriter& writer) const {
    writer.appendUUID(djID);
    writer.appendUInt8(kind);
    writer.appendUInt8(channel);
    writer.appendUInt8(flag);
    writer.appendString(text, kTextLimit);
}

std::optional<DJControlWire> DJControlWire::read(WireReader& reader) {
    auto id = reader.readUUID();
    // The three bytes are kind, channel and flag; checking them together lets the reads below be
    // dereferenced directly.
    if (!id || !reader.has(3)) return std::nullopt;
    DJControlWire record;
    record.djID = *id;
    record.kind = *reader.readUInt8();
    record.channel = *reader.readUInt8();
    record.flag = *reader.readUInt8();
    record.text = reader.readString(kTextLimit).value_or(std::string{});
    return record;
}

void DJChannelInfoWire::write(WireWriter& writer) const {
    writer.appendUInt8(channel);
    writer.appendUInt16(listeners);
    writer.appendUInt8(live);

    // The items are built aside because the count byte precedes them and skipped emojis make it
    // differ from items.size(). The itemCount field is not consulted, so a record read back can
    // compare unequal to the one written.
    WireWriter itemBytes;
    std::size_t written = 0;
    for (const auto& item : items) {
        // Counts the items written, not those visited, so items skipped for their emoji do not use
        // up the 24 places.
        if (written == kMaxItemsWritten) break;
        auto emoji = sanitizedEmoji(item.emoji);
        if (!emoji) continue;  // a length-0 emoji field would make the whole record unreadable
        itemBytes.appendUInt8(item.channel);
        itemBytes.appendUInt8(item.count);
        itemBytes.appendEmoji(*emoji);
        ++written;
    }
    writer.appendUInt8(static_cast<std::uint8_t>(written));
    writer.appendBytes(itemBytes.bytes());

    writer.appendUInt16(listenersRed);
    writer.appendUInt16(listenersGreen);
    writer.appendUInt16(listenersBlue);

    const std::size_t guestCount = std::min(guests.size(), kMaxGuestsWritten);
    writer.appendUInt8(static_cast<std::uint8_t>(guestCount));
    for (std::size_t i = 0; i < guestCount; ++i) {
        writer.appendUUID(guests[i].guestID);
        writer.appendUInt8(guests[i].muted);
        writer.appendString(guests[i].name, DJGuestWire::kNameLimit);
    }
    // The quality bytes follow all the rows instead of sitting inside them, in the same guest
    // order, so the reader can take the rows without them.
    for (std::size_t i = 0; i < guestCount; ++i) writer.appendUInt8(guests[i].syncQuality);
}

std::optional<DJChannelInfoWire> DJChannelInfoWire::read(WireReader& reader) {
    // Channel, listeners (2 bytes), live and the item count make up the 5 bytes.
    if (!reader.has(5)) return std::nullopt;
    DJChannelInfoWire record;
    record.channel = *reader.readUInt8();
    record.listeners = *reader.readUInt16();
    record.live = *reader.readUInt8();
    record.itemCount = *reader.readUInt8();
    record.items.reserve(record.itemCount);
    for (unsigned i = 0; i < record.itemCount; ++i) {
        if (!reader.has(3)) return std::nullopt;
        VelvaneReactionCount item;
        item.channel = *reader.readUInt8();
        item.count = *reader.readUInt8();
        auto emoji = reader.readEmoji();
        if (!emoji) return std::nullopt;
        item.emoji = std::move(*emoji);
        record.items.push_back(std::move(item));
    }

    // All three counts are taken or none. Without them only the record's own channel gets a
    // figure: channel 1 with 7 listeners sets listenersGreen to 7 and leaves the others 0.
    if (reader.has(6)) {
        record.listenersRed = *reader.readUInt16();
        record.listenersGreen = *reader.readUInt16();
        record.listenersBlue = *reader.readUInt16();
    } else {
        switch (record.channel) {
        case 0: record.listenersRed = record.listeners; break;
        case 1: record.listenersGreen = record.listeners; break;
        case 2: record.listenersBlue = record.listeners; break;
        default: break;
        }
    }

    auto guestCount = reader.readUInt8();
    // From here on missing data no longer rejects the record; without a guest count it is returned
    // with no guests.
    if (!guestCount) return record;
    for (unsigned i = 0; i < *guestCount; ++i) {
        auto id = reader.readUUID();
        // The row is added to guests only after its name has been read, so leaving the loop here
        // drops the unfinished row and keeps the earlier ones.
        if (!id || !reader.has(2)) break;
        DJGuestWire guest;
        guest.guestID = *id;
        guest.muted = *reader.readUInt8();
        auto name = reader.readString(DJGuestWire::kNameLimit);
        if (!name) break;
        guest.name = std::move(*name);
        record.guests.push_back(std::move(guest));
    }
    const std::size_t rows = record.guests.size();
    // The block is read only when there is a byte for each row kept; otherwise every guest stays
    // at 0, meaning no quality was received.
    if (rows != 0 && reader.has(rows)) {
        for (auto& guest : record.guests) guest.syncQuality = *reader.readUInt8();
    }
    return record;
}

void ChannelCaptionWire::write(WireWriter& writer) const {
    writer.appendUInt8(channel);
    writer.appendString(text, kTextLimit);
}

std::optional<ChannelCaptionWire> ChannelCaptionWire::read(WireReader& reader) {
    // The two bytes are the channel and the text's length byte, so an empty caption still passes.
    if (!reader.has(2)) return std::nullopt;
    ChannelCaptionWire record;
    record.channel = *reader.readUInt8();
    record.text = reader.readString(kTextLimit).value_or(std::string{});
    return record;
}

}  // namespace velvane::protocol
