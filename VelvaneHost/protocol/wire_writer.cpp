/*
 * Appends integers, ids, texts and the stream configuration to the end of one buffer, so the order
 * of the calls is the layout a reader has to follow. The wider integers are split into bytes by
 * shifting, lowest byte first. Length-prefixed texts are cut before their length byte is written,
 * so the length matches the bytes behind it.
 */
#include "protocol/wire_writer.h"

#include <algorithm>

#include "protocol/text_rules.h"

namespace velvane::protocol {

void WireWriter::appendUInt16(std::uint16_t value) {
    // The cast keeps the low eight bits: 0x1234 goes out as 0x34, then 0x12.
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void WireWriter::appendUInt32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void WireWriter::appendUInt64(std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void WireWriter::appendUUID(const Uuid& id) { bytes_.insert(bytes_.end(), id.bytes().begin(), id.bytes().end()); }

void WireWriter::appendBytes(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void WireWriter::appendString(std::string_view text, std::size_t limit) {
    // The length byte must count the bytes left after the cut, so the cut copy is made first; a
    // limit of 300 becomes 255.
    const std::string cut = utf8Truncated(text, std::min<std::size_t>(limit, 255));
    appendUInt8(static_cast<std::uint8_t>(cut.size()));
    bytes_.insert(bytes_.end(), cut.begin(), cut.end());
}

void WireWriter::appendFixedString(std::string_view text, std::size_t n) {
    const std::size_t kept = std::min(n, text.size());
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept));
    // With n = 8 and a 5-byte text, three zeros follow; a text of 8 bytes or more gets none, so a
    // reader can't count on a terminator.
    bytes_.insert(bytes_.end(), n - kept, 0);
}

void WireWriter::appendEmoji(std::string_view text) {
    const std::string emoji = sanitizedEmoji(text).value_or(std::string{});
    const std::size_t kept = std::min(emoji.size(), kEmojiByteLimit);
    appendUInt8(static_cast<std::uint8_t>(kept));
    bytes_.insert(bytes_.end(), emoji.begin(), emoji.begin() + static_cast<std::ptrdiff_t>(kept));
}

void WireWriter::appendStreamConfig(const VelvaneStreamConfig& config) {
    // Order and widths are the layout: 1 + 4 + 1 + 1 + 4 + 2 = 13 bytes.
    appendUInt8(config.codec);
    appendUInt32(config.bitrate);
    appendUInt8(config.multicastMask);
    appendUInt8(config.fec);
    appendUInt32(config.multicastBaseIPv4);
    appendUInt16(config.multicastPort);
}

}  // namespace velvane::protocol
