#include "diagnostics/zero_padded.h"

#include <charconv>

namespace velvane::diagnostics {

void appendZeroPadded(std::string& out, long long value, int width) {
    // The magnitude as unsigned, so the most negative value has one too.
    unsigned long long magnitude = static_cast<unsigned long long>(value);
    if (value < 0) {
        out.push_back('-');
        magnitude = 0ULL - magnitude;
    }
    char digits[24];  // any 64-bit value fits
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
    (void)ec;
    for (auto n = static_cast<int>(end - digits); n < width; ++n) out.push_back('0');
    out.append(digits, end);
}

}  // namespace velvane::diagnostics
