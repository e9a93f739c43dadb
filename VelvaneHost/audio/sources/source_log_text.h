#pragma once
// Numbers in the sources' log lines, written without the C locale (printf's "%.1f").

#include <charconv>
#include <string>

namespace velvane::audio {

// value with one decimal, e.g. "44100.0"; "?" for a value too large to print.
[[nodiscard]] inline std::string fixedOneDecimal(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return result.ec == std::errc{} ? std::string(text, result.ptr) : std::string("?");
}

}  // namespace velvane::audio
