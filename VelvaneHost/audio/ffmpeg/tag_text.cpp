#include "audio/ffmpeg/tag_text.h"

#include "protocol/text_rules.h"

#include <array>
#include <cstdint>
#include <utility>

namespace velvane::audio {

namespace {

// Code points of the bytes 0x80-0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The bytes that may follow `lead` as its first continuation byte (RFC 3629: no overlong
// forms, surrogates or values past U+10FFFF).
std::pair<std::uint8_t, std::uint8_t> firstContinuationRange(std::uint8_t lead) {
    switch (lead) {
        case 0xE0: return {0xA0, 0xBF};
        case 0xED: return {0x80, 0x9F};
        case 0xF0: return {0x90, 0xBF};
        case 0xF4: return {0x80, 0x8F};
        default: return {0x80, 0xBF};
    }
}

// True when tail is a UTF-8 sequence cut short: a lead byte followed by fewer continuation
// bytes than it needs, each one allowed in its place.
bool isCutSequence(std::string_view tail) {
    if (tail.empty()) return false;
    const auto lead = static_cast<std::uint8_t>(tail[0]);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return false;
    }
    if (tail.size() >= length) return false;
    for (std::size_t i = 1; i < tail.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(tail[i]);
        const auto [low, high] = i == 1 ? firstContinuationRange(lead) : std::pair<std::uint8_t, std::uint8_t>{0x80, 0xBF};
        if (byte < low || byte > high) return false;
    }
    return true;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<std::uint8_t>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto b = static_cast<std::uint8_t>(byte);
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : static_cast<char32_t>(b));
    }
    return out;
}

std::string tagTextAsUtf8(std::string_view bytes) {
    if (protocol::isValidUtf8(bytes)) return std::string(bytes);
    // UTF-8 cut by a fixed-size field: the valid part, when the text is evidently UTF-8.
    std::string valid = protocol::utf8Truncated(bytes, bytes.size());
    const std::string_view tail = bytes.substr(valid.size());
    if (isCutSequence(tail) && (tail.size() > 1 || !isAscii(valid))) return valid;
    return windows1252ToUtf8(bytes);
}

}  // namespace velvane::audio
