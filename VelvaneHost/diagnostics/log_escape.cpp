/*
 * Builds the escaped copy in one left-to-right pass, appending either the original byte or its
 * escape. The C1 controls and Unicode separators span several bytes, so their branches look ahead
 * and then skip what they consumed. Other multi-byte characters are copied a byte at a time and
 * come out intact.
 */
#include "diagnostics/log_escape.h"

#include <cstdint>

namespace velvane::diagnostics {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, unsigned value) {
    out.push_back(kHex[(value >> 4) & 0xF]);
    out.push_back(kHex[value & 0xF]);
}

void appendUnicodeEscape(std::string& out, unsigned codePoint) {
    out += "\\u";
    appendHexByte(out, codePoint >> 8);
    appendHexByte(out, codePoint & 0xFF);
}

}  // namespace

std::string escapedForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        // Yields 0 past the end, which fails the range tests below, so a sequence cut short there
        // is copied as it is.
        const auto next = [&](std::size_t k) {
            return i + k < text.size() ? static_cast<std::uint8_t>(text[i + k]) : std::uint8_t{0};
        };
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            appendHexByte(out, byte);
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            appendUnicodeEscape(out, next(1));
            ++i;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            // E2 80 A8 gives 0x2000 + 0xA8 - 0x80 = 0x2028.
            appendUnicodeEscape(out, 0x2000u + next(2) - 0x80u);
            i += 2;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

}  // namespace velvane::diagnostics
