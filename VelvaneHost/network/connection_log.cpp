/*
 * Keeps a bounded log of connection events and turns it into text. append merges repeats and trims
 * old lines; text builds the whole log line by line through connectionLogLineText, which takes its
 * times from formatLogClock. The time zone comes in as a converter function, so the formatting
 * itself depends on no system setting. Stages have two spellings, a raw one for the day log and
 * parsing and a label for display.
 */
#include "network/connection_log.h"

#include "diagnostics/zero_padded.h"

namespace velvane::network {

std::string_view rawValue(ConnectionLogStage stage) noexcept {
    switch (stage) {
        case ConnectionLogStage::browse: return "browse";
        case ConnectionLogStage::resolve: return "resolve";
        case ConnectionLogStage::request: return "request";
        case ConnectionLogStage::approval: return "approval";
        case ConnectionLogStage::firstAudio: return "firstAudio";
        case ConnectionLogStage::retry: return "retry";
        case ConnectionLogStage::timeout: return "timeout";
        case ConnectionLogStage::error: return "error";
    }
    // Reached only by a value outside the enum, which is then shown as an error.
    return "error";
}

// Compares against rawValue itself, so both directions stay in step. Case matters: "firstAudio" is
// found, "firstaudio" is not. A stage missing from allConnectionLogStages could not be parsed.
std::optional<ConnectionLogStage> connectionLogStageFromRaw(std::string_view text) noexcept {
    for (auto stage : allConnectionLogStages) {
        if (rawValue(stage) == text) return stage;
    }
    return std::nullopt;
}

std::string_view label(ConnectionLogStage stage) noexcept {
    switch (stage) {
        case ConnectionLogStage::browse: return "Bonjour";
        case ConnectionLogStage::resolve: return "Resolve";
        case ConnectionLogStage::request: return "Request";
        case ConnectionLogStage::approval: return "Approval";
        case ConnectionLogStage::firstAudio: return "First audio";
        case ConnectionLogStage::retry: return "Retry";
        case ConnectionLogStage::timeout: return "Timeout";
        case ConnectionLogStage::error: return "Error";
    }
    return "Error";
}

std::tm systemLocalTime(platform::WallTime at) {
    // Floors first, so that half a second before the epoch gives -1 and not 0, in line with
    // formatLogClock.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(at));
    std::tm fields{};
    // Falls back to UTC if the local time cannot be worked out, so the fields are still filled.
    if (localtime_r(&seconds, &fields) == nullptr) gmtime_r(&seconds, &fields);
    return fields;
}

void ConnectionLogState::append(ConnectionLogStage stage, std::string detail, platform::WallTime at) {
    // Walks back from the newest line and stops at the first other stage. With request A, request
    // B and then A again, the older A line gets repeats 2 and keeps its place; with a retry line
    // in between, A would get a new line.
    for (auto line = lines.rbegin(); line != lines.rend() && line->stage == stage; ++line) {
        if (line->detail != detail) continue;
        ++line->repeats;
        line->lastAt = at;
        return;
    }
    lines.push_back(ConnectionLogLine{nextID, at, stage, std::move(detail), 1, at});
    ++nextID;
    while (lines.size() > maxLines) lines.pop_front();
}

std::string formatLogClock(platform::WallTime at, const LocalTimeConverter& toLocal) {
    // The converter sees the whole second; the milliseconds come from the remainder, which
    // floor keeps in 0..999 for times before the epoch too.
    const auto second = std::chrono::floor<std::chrono::seconds>(at);
    // One millisecond before the epoch floors to second -1 and leaves 999, so the part after the
    // point is never negative.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at - second).count();
    const std::tm fields = toLocal(platform::WallTime(second));
    std::string out;
    // Two digits three times, three digits once and three separators make 12 characters.
    out.reserve(12);
    diagnostics::appendZeroPadded(out, fields.tm_hour, 2);
    out.push_back(':');
    diagnostics::appendZeroPadded(out, fields.tm_min, 2);
    out.push_back(':');
    diagnostics::appendZeroPadded(out, fields.tm_sec, 2);
    out.push_back('.');
    diagnostics::appendZeroPadded(out, millis, 3);
    return out;
}

std::string connectionLogLineText(const ConnectionLogLine& line, const LocalTimeConverter& toLocal) {
    std::string out = formatLogClock(line.at, toLocal);
    out += "  ";
    out += label(line.stage);
    out += "  ";
    out += line.detail;
    // A line logged once shows no count. One logged three times ends like " (×3, last
    // 12:00:01.500)", while the time at its start stays that of the first event.
    if (line.repeats > 1) {
        out += " (\xC3\x97";  // ×
        diagnostics::appendZeroPadded(out, static_cast<long long>(line.repeats), 1);
        out += ", last ";
        out += formatLogClock(line.lastAt, toLocal);
        out += ')';
    }
    return out;
}

std::string ConnectionLogState::text(const LocalTimeConverter& toLocal) const {
    if (lines.empty()) return "No connection events yet.";
    std::string out;
    // The newline goes in front of each line but the first, which leaves none at the end.
    bool first = true;
    for (const auto& line : lines) {
        if (!first) out.push_back('\n');
        first = false;
        out += connectionLogLineText(line, toLocal);
    }
    return out;
}

std::string connectionEventLogText(std::string_view side, ConnectionLogStage stage, std::string_view detail) {
    std::string out = "conn ";
    out += side;
    out += ' ';
    // Uses the raw name and not the label, so a browse event reads "conn host browse ..." and not
    // "Bonjour".
    out += rawValue(stage);
    out += ' ';
    out += detail;
    return out;
}

std::string retryingCaption(long long attempt) {
    // Zero, negative numbers and 1 all show as attempt 1; 2 and above show as they are.
    const long long shown = attempt >= 2 ? attempt : 1;
    // The three escaped bytes are the ellipsis in UTF-8. The blank after them also ends the last
    // escape, which would otherwise take in any hex digit that followed.
    std::string out = "Retrying\xE2\x80\xA6 (attempt ";
    diagnostics::appendZeroPadded(out, shown, 1);
    out += ")";
    return out;
}

}  // namespace velvane::network
