/*
 * Makes, parses and prints UUIDs. Printing and parsing share one layout, with hyphens ahead of
 * bytes 4, 6, 8 and 10, so the text from either print method parses back to the same bytes.
 */
#include "protocol/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>

namespace velvane::protocol {
namespace {

// Returns -1 for anything but a hex digit, which parse turns into a failure.
int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format(const Uuid::Bytes& bytes, const char* digits) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        // High half first: the byte 0xA7 prints as "A7".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace

Uuid Uuid::random() {
    Bytes bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from the bytes already filled.
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Without a CSPRNG no identifier can be trusted to be unique; this is not
            // recoverable at any caller.
            std::fprintf(stderr, "Velvane getrandom failed errno=%d\n", errno);
            std::abort();
        }
        filled += static_cast<std::size_t>(n);
    }
    // The low four bits stay random: 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid{bytes};
}

std::optional<Uuid> Uuid::parse(std::string_view text) noexcept {
    // 32 digits and 4 hyphens make 36; this check keeps each text[pos + 1] below in range.
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[pos] != '-') return std::nullopt;
            ++pos;
        }
        int hi = hexValue(text[pos]);
        int lo = hexValue(text[pos + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>((hi << 4) | lo);
        pos += 2;
    }
    return Uuid{bytes};
}

std::string Uuid::upperText() const { return format(bytes_, "0123456789ABCDEF"); }

std::string Uuid::lowerText() const { return format(bytes_, "0123456789abcdef"); }

}  // namespace velvane::protocol
