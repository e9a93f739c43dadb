#pragma once
// The field writer shared by the message codec and every record codec. It only appends;
// nothing is patched afterwards. Integers are little-endian; signed values are written as
// their two's-complement bits. No append fails: every text is cut to its limit first.
// Owned by one caller at a time; clear() keeps the capacity so a sender can reuse one buffer
// per datagram without allocating.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/stream_config.h"
#include "protocol/uuid.h"

namespace velvane::protocol {

class WireWriter {
public:
    WireWriter() = default;
    explicit WireWriter(std::size_t reserveBytes) { bytes_.reserve(reserveBytes); }

    void appendUInt8(std::uint8_t value) { bytes_.push_back(value); }
    void appendUInt16(std::uint16_t value);
    void appendUInt32(std::uint32_t value);
    void appendUInt64(std::uint64_t value);
    void appendInt8(std::int8_t value) { appendUInt8(static_cast<std::uint8_t>(value)); }
    void appendInt16(std::int16_t value) { appendUInt16(static_cast<std::uint16_t>(value)); }
    void appendInt64(std::int64_t value) { appendUInt64(static_cast<std::uint64_t>(value)); }
    void appendUUID(const Uuid& id);
    void appendBytes(std::span<const std::uint8_t> bytes);

    // One length byte, then the text cut by utf8Truncated to at most `limit` bytes (limits
    // above 255 are taken as 255, so the length always fits its byte).
    void appendString(std::string_view text, std::size_t limit);

    // Exactly n bytes: the text's first n bytes (a plain byte cut, which can split a
    // character), then zero bytes.
    void appendFixedString(std::string_view text, std::size_t n);

    // The sanitized emoji (at most 32 bytes) behind its length byte; a text that fails the
    // emoji test is written as length 0.
    void appendEmoji(std::string_view text);

    // The 13-byte stream configuration.
    void appendStreamConfig(const VelvaneStreamConfig& config);

    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    [[nodiscard]] std::vector<std::uint8_t> take() noexcept { return std::move(bytes_); }
    [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
    void clear() noexcept { bytes_.clear(); }
    void reserve(std::size_t n) { bytes_.reserve(n); }
    // Drops every byte after the first n (for a writer that built a trial item).
    void truncate(std::size_t n) {
        if (n < bytes_.size()) bytes_.resize(n);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace velvane::protocol
