#pragma once
// The connection log: the last 80 connection events (publishing, browsing, resolving,
// requests, approval, first audio, retries, time-outs, errors) that the host and DJ engines
// keep for the window, for copying and for their diagnostics reports.
//
// Plain values with no lock. An engine changes its published log only on its main queue, by
// replacing the whole value; the pure text functions may run anywhere.

#include "platform/clock.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velvane::network {

enum class ConnectionLogStage { browse, resolve, request, approval, firstAudio, retry, timeout, error };

inline constexpr ConnectionLogStage allConnectionLogStages[] = {
    ConnectionLogStage::browse,  ConnectionLogStage::resolve,    ConnectionLogStage::request,
    ConnectionLogStage::approval, ConnectionLogStage::firstAudio, ConnectionLogStage::retry,
    ConnectionLogStage::timeout, ConnectionLogStage::error};

// "browse", "resolve", ... "firstAudio" ...: the form the day-log line carries.
[[nodiscard]] std::string_view rawValue(ConnectionLogStage stage) noexcept;
// The stage whose raw value is exactly text; none otherwise.
[[nodiscard]] std::optional<ConnectionLogStage> connectionLogStageFromRaw(std::string_view text) noexcept;
// "Bonjour", "Resolve", ... "First audio" ...: the form the window and reports show.
[[nodiscard]] std::string_view label(ConnectionLogStage stage) noexcept;

struct ConnectionLogLine {
    std::uint64_t id = 0;         // from 1 upward within its log; the line's identity in lists
    platform::WallTime at;        // wall clock, when the line was appended
    ConnectionLogStage stage = ConnectionLogStage::browse;
    std::string detail;           // stored exactly as passed
    std::uint64_t repeats = 1;    // how many times the event was logged (see ConnectionLogState::append)
    platform::WallTime lastAt;    // when it was last logged; `at` while repeats is 1

    friend bool operator==(const ConnectionLogLine&, const ConnectionLogLine&) = default;
};

// Breaks a wall-clock time into the fields of the time zone to show it in.
using LocalTimeConverter = std::function<std::tm(platform::WallTime)>;

// The system's current time zone (localtime_r).
[[nodiscard]] std::tm systemLocalTime(platform::WallTime at);

struct ConnectionLogState {
    static constexpr std::size_t maxLines = 80;

    std::deque<ConnectionLogLine> lines;  // oldest first; never more than maxLines
    std::uint64_t nextID = 1;             // id of the next appended line; never reused

    // Appends a line with id nextID, then drops the oldest lines beyond maxLines. An event
    // that repeats a line of the newest run of lines of its stage (same stage, same detail),
    // as a DJ's request every half second does, is counted on that line (repeats, lastAt)
    // instead: it takes no line and no id. A line of another stage ends the run, so a repeat
    // after it starts a line of its own.
    void append(ConnectionLogStage stage, std::string detail, platform::WallTime at);

    // One text line per entry, oldest first, joined by "\n" (none after the last):
    // "HH:mm:ss.SSS" in the given time zone, two blanks, the stage label, two blanks, the
    // detail, and for a repeated line " (×N, last HH:mm:ss.SSS)". "No connection events yet."
    // when empty. Digits are written without any locale.
    [[nodiscard]] std::string text(const LocalTimeConverter& toLocal = systemLocalTime) const;

    friend bool operator==(const ConnectionLogState&, const ConnectionLogState&) = default;
};

// One line of the log text (see ConnectionLogState::text).
[[nodiscard]] std::string connectionLogLineText(const ConnectionLogLine& line,
                                                const LocalTimeConverter& toLocal = systemLocalTime);

// "HH:mm:ss.SSS" of a time, 24-hour, zero-padded, locale-free.
[[nodiscard]] std::string formatLogClock(platform::WallTime at, const LocalTimeConverter& toLocal = systemLocalTime);

// The day-log line of an event: "conn " + side ("host" or "dj") + " " + raw stage + " " +
// detail. Nothing is trimmed.
[[nodiscard]] std::string connectionEventLogText(std::string_view side, ConnectionLogStage stage,
                                                 std::string_view detail);

// "Retrying… (attempt N)", with N = attempt when 2 or more, else 1.
[[nodiscard]] std::string retryingCaption(long long attempt);

}  // namespace velvane::network
