/*
 * Turns party log events into plain text, with dates broken into local calendar fields and
 * zero-padded by hand, so no locale formatting takes part. partyLogExportText() writes the header
 * lines, then one partyLogLine() per event, which passes kind and detail through withoutControls()
 * before joining them with tabs. That order matters: cleaning a finished line would also blank the
 * tabs that separate its columns.
 */
#include "extras/party_log_export.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

namespace velvane::extras {

namespace {

std::tm localCalendar(platform::WallTime date) {
    // to_time_t may round or truncate, so flooring first fixes the direction: half a second before
    // the epoch gives -1, not 0.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(date));
    std::tm fields{};
    ::tzset();
    // A failed conversion leaves every field zero, which prints as 1900-01-00 00:00:00 rather than
    // stopping the export.
    if (!::localtime_r(&seconds, &fields)) fields = std::tm{};
    return fields;
}

std::string padded(long value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // The width counts digits without the sign and never cuts: at width 2, 7 gives "07", -7 gives
    // "-07" and 123 stays whole.
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

// The line breaks a text viewer may honour besides the C0 controls: U+0085 (C2 85), U+2028
// (E2 80 A8) and U+2029 (E2 80 A9). Each becomes one blank, as a control does.
std::size_t unicodeLineBreakLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    // The length checks keep byte() inside the text; a sequence cut off at the end gives 0 and is
    // copied as it is.
    if (i + 1 < text.size() && byte(0) == 0xC2 && byte(1) == 0x85) return 2;
    if (i + 2 < text.size() && byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9)) return 3;
    return 0;
}

std::string withoutControls(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = unicodeLineBreakLength(text, i)) {
            clean += ' ';
            i += length;
            continue;
        }
        const char c = text[i++];
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed,
        // and UTF-8 letters would become blanks.
        clean += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return clean;
}

}  // namespace

std::string partyLogDateText(platform::WallTime date) {
    const std::tm f = localCalendar(date);
    return padded(f.tm_year + 1900L, 4) + "-" + padded(f.tm_mon + 1, 2) + "-" + padded(f.tm_mday, 2) + " " +
           padded(f.tm_hour, 2) + ":" + padded(f.tm_min, 2) + ":" + padded(f.tm_sec, 2);
}

std::string partyLogExportText(const std::string& partyName, const std::optional<platform::WallTime>& startedAt,
                               const std::vector<HostPartyLogEvent>& events, platform::WallTime exportedAt) {
    std::string text = "Velvane party log\n";
    text += "party\t" + (partyName.empty() ? std::string("\u2014") : withoutControls(partyName)) + "\n";
    if (startedAt) text += "started\t" + partyLogDateText(*startedAt) + "\n";
    text += "exported\t" + partyLogDateText(exportedAt) + "\n";
    text += "time\tkind\tdetail\n";
    for (const HostPartyLogEvent& event : events) text += partyLogLine(event) + "\n";
    return text;
}

std::string partyLogLine(const HostPartyLogEvent& event) {
    std::string line = partyLogDateText(event.date) + "\t" + withoutControls(event.kind);
    if (!event.detail.empty()) line += "\t" + withoutControls(event.detail);
    return line;
}

std::string partyLogFileName(platform::WallTime date) {
    const std::tm f = localCalendar(date);
    return "velvane-party-log-" + padded(f.tm_year + 1900L, 4) + "-" + padded(f.tm_mon + 1, 2) + "-" +
           padded(f.tm_mday, 2) + "-" + padded(f.tm_hour, 2) + padded(f.tm_min, 2) + padded(f.tm_sec, 2) + ".txt";
}

}  // namespace velvane::extras
