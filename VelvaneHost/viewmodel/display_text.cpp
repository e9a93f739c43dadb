#include "viewmodel/display_text.h"

#include <cstdint>
#include <optional>

namespace velvane::viewmodel {
namespace {

constexpr char32_t kPopDirectionalIsolate = 0x2069;
constexpr std::string_view kFirstStrongIsolateUtf8 = "\xE2\x81\xA8";
constexpr std::string_view kPopDirectionalIsolateUtf8 = "\xE2\x81\xA9";

// One code point read from the front of text: its value and its length in bytes; none for a
// byte that does not start a well-formed sequence (the caller skips that one byte).
struct Decoded {
    char32_t value;
    std::size_t length;
};

std::optional<Decoded> decodeOne(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return Decoded{value, length};
}

bool isControl(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The text with each control and each ill-formed byte replaced by U+FFFD (`keepLineFeeds` lets
// U+000A through); every other code point goes through keep(out, code point, its bytes).
template <class Keep>
std::string cleaned(std::string_view text, bool keepLineFeeds, Keep keep) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto decoded = decodeOne(text);
        const std::size_t length = decoded ? decoded->length : 1;
        if (!decoded || (isControl(decoded->value) && !(keepLineFeeds && decoded->value == U'\n'))) {
            out += kReplacementCharacter;
        } else {
            keep(out, decoded->value, text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

void keepAsIs(std::string& out, char32_t, std::string_view bytes) { out += bytes; }

}  // namespace

std::string displayText(std::string_view utf8) { return cleaned(utf8, false, keepAsIs); }

std::string displayLines(std::string_view utf8) { return cleaned(utf8, true, keepAsIs); }

std::string displayName(std::string_view utf8) {
    std::size_t openIsolates = 0;  // LRI, RLI and FSI of the name itself not yet closed
    std::string out;
    out += kFirstStrongIsolateUtf8;
    out += cleaned(utf8, false, [&](std::string& text, char32_t c, std::string_view bytes) {
        if (c >= 0x2066 && c <= 0x2068) {
            ++openIsolates;
        } else if (c == kPopDirectionalIsolate) {
            if (openIsolates == 0) {
                text += kReplacementCharacter;
                return;
            }
            --openIsolates;
        }
        text += bytes;
    });
    for (; openIsolates > 0; --openIsolates) out += kPopDirectionalIsolateUtf8;
    out += kPopDirectionalIsolateUtf8;
    return out;
}

}  // namespace velvane::viewmodel
