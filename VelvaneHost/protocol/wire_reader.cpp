/*
 * Turns wire bytes into integers, UUIDs, text and stream settings, in the order the caller asks
 * for them. The fixed-width readers test the bytes left, build the value and only then advance the
 * shared cursor, so after a nullopt the same bytes can be read another way. The signed readers and
 * the stream configuration are built on the unsigned ones. Text readers differ: a failure can
 * leave the cursor past the length byte or the whole field.
 */
#include "protocol/wire_reader.h"

#include "protocol/text_rules.h"

namespace velvane::protocol {

// Does no bounds check, so callers must test has(width) first, and width must not exceed 8. Byte i
// moves up by 8 * i bits: 34 12 gives 0x34 | 0x1200 = 0x1234. Each byte is widened before the
// shift, since a promoted int is too narrow for shifts of 32 or more.
std::uint64_t WireReader::littleEndianAt(std::size_t offset, std::size_t width) const noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes_[offset + i]) << (8 * i);
    return value;
}

std::optional<std::uint8_t> WireReader::readUInt8() noexcept {
    if (!has(1)) return std::nullopt;
    return bytes_[cursor_++];
}

std::optional<std::uint16_t> WireReader::readUInt16() noexcept {
    if (!has(2)) return std::nullopt;
    auto value = static_cast<std::uint16_t>(littleEndianAt(cursor_, 2));
    cursor_ += 2;
    return value;
}

std::optional<std::uint32_t> WireReader::readUInt32() noexcept {
    if (!has(4)) return std::nullopt;
    auto value = static_cast<std::uint32_t>(littleEndianAt(cursor_, 4));
    cursor_ += 4;
    return value;
}

std::optional<std::uint64_t> WireReader::readUInt64() noexcept {
    if (!has(8)) return std::nullopt;
    std::uint64_t value = littleEndianAt(cursor_, 8);
    cursor_ += 8;
    return value;
}

std::optional<std::int8_t> WireReader::readInt8() noexcept {
    auto value = readUInt8();
    if (!value) return std::nullopt;
    // Keeps the bit pattern, so 0xFF becomes -1.
    return static_cast<std::int8_t>(*value);
}

std::optional<std::int16_t> WireReader::readInt16() noexcept {
    auto value = readUInt16();
    if (!value) return std::nullopt;
    return static_cast<std::int16_t>(*value);
}

std::optional<std::int64_t> WireReader::readInt64() noexcept {
    auto value = readUInt64();
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::optional<Uuid> WireReader::readUUID() noexcept {
    if (!has(16)) return std::nullopt;
    Uuid::Bytes raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = bytes_[cursor_ + i];
    cursor_ += 16;
    return Uuid{raw};
}

std::optional<std::uint8_t> WireReader::peekUInt8() const noexcept {
    if (!has(1)) return std::nullopt;
    return bytes_[cursor_];
}

std::vector<std::uint8_t> WireReader::takeBytes(std::size_t n) {
    if (!has(n)) return {};
    auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(cursor_);
    std::vector<std::uint8_t> out(first, first + static_cast<std::ptrdiff_t>(n));
    cursor_ += n;
    return out;
}

std::optional<std::vector<std::uint8_t>> WireReader::readData(std::size_t n) {
    // Tested here too because takeBytes returns an empty vector both for n = 0 and for too few
    // bytes.
    if (!has(n)) return std::nullopt;
    return takeBytes(n);
}

std::optional<std::string> WireReader::readString(std::size_t max) {
    auto length = readUInt8();
    if (!length) return std::nullopt;
    // Both limits must hold before the string is built, as its constructor copies that many bytes
    // unchecked.
    if (*length > max || *length > remaining()) return std::nullopt;
    if (*length == 0) return std::string{};
    std::string text(reinterpret_cast<const char*>(bytes_.data() + cursor_), *length);
    cursor_ += *length;
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> WireReader::readEmoji() {
    auto length = readUInt8();
    if (!length) return std::nullopt;
    if (*length < 1 || *length > kEmojiByteLimit || *length > remaining()) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes_.data() + cursor_), *length);
    cursor_ += *length;
    if (!isValidUtf8(text)) return std::nullopt;
    // The field is already consumed, so text refused here does not misalign the fields after it.
    return sanitizedEmoji(text);
}

std::string WireReader::readFixedString(std::size_t n) {
    if (!has(n)) return {};
    const auto* first = reinterpret_cast<const char*>(bytes_.data() + cursor_);
    // Moves by the full n however short the text is: with n = 32 and three letters before the
    // first zero, used ends at 3 but the next field starts 32 bytes on.
    cursor_ += n;
    std::size_t used = 0;
    while (used < n && first[used] != 0) ++used;
    std::string text(first, used);
    if (!isValidUtf8(text)) return {};
    return text;
}

std::optional<VelvaneStreamConfig> WireReader::readStreamConfig() noexcept {
    if (!has(kStreamConfigWireBytes)) return std::nullopt;
    VelvaneStreamConfig config;
    // The dereferences rely on the check above covering 1 + 4 + 1 + 1 + 4 + 2 = 13 bytes; the
    // statement order is the wire order.
    config.codec = *readUInt8();
    config.bitrate = *readUInt32();
    config.multicastMask = *readUInt8();
    config.fec = *readUInt8();
    config.multicastBaseIPv4 = *readUInt32();
    config.multicastPort = *readUInt16();
    return config;
}

}  // namespace velvane::protocol
