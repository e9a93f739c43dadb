#pragma once
// The field reader shared by the message codec and every record codec: a view of received
// bytes and a cursor. Every read checks the bytes remaining first, so outside input can never
// read past the buffer: a read that cannot be satisfied yields nothing and leaves the cursor
// where it was, except where noted (a length-prefixed field whose length byte was read keeps
// that byte consumed). Integers are little-endian. The reader does not own the bytes: they
// must outlive it. Used by one caller at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/stream_config.h"
#include "protocol/uuid.h"

namespace velvane::protocol {

class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    [[nodiscard]] std::size_t remaining() const noexcept { return bytes_.size() - cursor_; }
    [[nodiscard]] std::size_t position() const noexcept { return cursor_; }
    [[nodiscard]] bool has(std::size_t n) const noexcept { return remaining() >= n; }

    [[nodiscard]] std::optional<std::uint8_t> readUInt8() noexcept;
    [[nodiscard]] std::optional<std::uint16_t> readUInt16() noexcept;
    [[nodiscard]] std::optional<std::uint32_t> readUInt32() noexcept;
    // The low 32 bits first, then the high 32 bits (little-endian as a whole).
    [[nodiscard]] std::optional<std::uint64_t> readUInt64() noexcept;
    [[nodiscard]] std::optional<std::int8_t> readInt8() noexcept;
    [[nodiscard]] std::optional<std::int16_t> readInt16() noexcept;
    [[nodiscard]] std::optional<std::int64_t> readInt64() noexcept;
    [[nodiscard]] std::optional<Uuid> readUUID() noexcept;
    [[nodiscard]] std::optional<std::uint8_t> peekUInt8() const noexcept;

    // The next n bytes; an empty array (cursor unmoved) when fewer remain.
    [[nodiscard]] std::vector<std::uint8_t> takeBytes(std::size_t n);
    // The next n bytes as a buffer of their own; nothing (cursor unmoved) when fewer remain.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> readData(std::size_t n);

    // A length-prefixed UTF-8 string of at most `max` bytes. No byte left: nothing, cursor
    // unmoved. Otherwise the length byte is consumed; a length above `max` or above the bytes
    // remaining gives nothing; length 0 gives empty text; otherwise the bytes are consumed and
    // invalid UTF-8 gives nothing.
    [[nodiscard]] std::optional<std::string> readString(std::size_t max);

    // An emoji field: as readString, but the length must be 1 to 32 and the decoded text must
    // pass sanitizedEmoji; the result is the sanitized text.
    [[nodiscard]] std::optional<std::string> readEmoji();

    // Exactly n bytes, kept up to the first zero byte and decoded as UTF-8; invalid bytes give
    // empty text. Fewer than n bytes: empty text, cursor unmoved.
    [[nodiscard]] std::string readFixedString(std::size_t n);

    // The 13-byte stream configuration, values unchecked; nothing when fewer than 13 remain.
    [[nodiscard]] std::optional<VelvaneStreamConfig> readStreamConfig() noexcept;

private:
    [[nodiscard]] std::uint64_t littleEndianAt(std::size_t offset, std::size_t width) const noexcept;

    std::span<const std::uint8_t> bytes_;
    std::size_t cursor_ = 0;  // always <= bytes_.size()
};

}  // namespace velvane::protocol
