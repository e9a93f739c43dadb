#pragma once
// Zero-padded decimals for the locale-free timestamps of the log files and log panes
// ("2024-03-09T07:05:02Z", "07:05:02.045"). No allocation beyond the string's own growth.

#include <string>

namespace velvane::diagnostics {

// Appends value in decimal, left-padded with zeros to at least `width` digits; a negative
// value gets its '-' in front of the padding ("-0042" for -42 at width 4).
void appendZeroPadded(std::string& out, long long value, int width);

}  // namespace velvane::diagnostics
