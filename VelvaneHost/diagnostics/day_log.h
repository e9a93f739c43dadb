#pragma once
// The day log: the application's own support log, plain UTF-8 lines, one file per local
// calendar day in platform::logDirectory().
//
//   file:  velvane-yyyyMMdd.log          (date in the local time zone, read afresh per call)
//   line:  2026-12-15T09:41:07Z text\n   (UTC, whole seconds; text written unchanged)
//   kept:  velvane-yyyyMMdd.prev.log     (the file moved aside once it passed 20,000,000 bytes;
//                                         a later rotation on the same day replaces it)
//
// Any thread may append. Every function here swallows every failure (missing or unwritable
// folder, failed open, write, delete or move): a line that cannot be written is dropped and
// the caller never learns of it. Nothing here throws.
//
// Concurrency: within this process, rotation and append run under one process-wide lock, so
// a file never grows more than one line past the limit and two writers never both rotate.
// Each line is written with one append-mode write, so lines are never interleaved.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace velvane::diagnostics {

// A file larger than this many bytes is moved aside before the next line is added.
inline constexpr std::uintmax_t kDayLogRotateAboveBytes = 20'000'000;

// The log folder, created with any missing parents on every call (a failure is ignored).
[[nodiscard]] std::filesystem::path dayLogFolderURL() noexcept;

// "yyyyMMdd" of the given moment (default: now) in the current local time zone, which is
// re-read on every call so a zone change or local midnight takes effect at once.
[[nodiscard]] std::string dayStamp() noexcept;
[[nodiscard]] std::string dayStamp(platform::WallTime at) noexcept;

// dayLogFolderURL() / ("velvane-" + dayStamp(at) + ".log"). Creates the folder.
[[nodiscard]] std::filesystem::path dayLogFileURL() noexcept;
[[nodiscard]] std::filesystem::path dayLogFileURL(platform::WallTime at) noexcept;

// "yyyy-MM-ddTHH:mm:ssZ" in UTC, fraction of a second dropped. Locale-independent.
[[nodiscard]] std::string dayLogTimestamp(platform::WallTime at);

// The rotated name of a log file: its extension replaced by "prev.log".
[[nodiscard]] std::filesystem::path dayLogRotatedURL(const std::filesystem::path& fileURL);

// Appends "<UTC stamp> <text>\n" to fileURL (callers pass dayLogFileURL() taken just before),
// first rotating the file when it is over the limit. The file and its folder are created when
// missing. Never throws; failures drop the line.
void appendDayLogLine(std::string_view text, const std::filesystem::path& fileURL) noexcept;
void appendDayLogLine(std::string_view text, const std::filesystem::path& fileURL,
                      platform::WallTime at) noexcept;

// Moves fileURL to its rotated name, replacing an earlier one, when it holds more than
// kDayLogRotateAboveBytes; does nothing when it is missing or within the limit.
void rotateDayLogIfNeeded(const std::filesystem::path& fileURL) noexcept;

namespace detail {
// The same append with a chosen rotation limit, so tests can rotate with small files.
void appendDayLogLine(std::string_view text, const std::filesystem::path& fileURL,
                      platform::WallTime at, std::uintmax_t rotateAboveBytes) noexcept;
}  // namespace detail

}  // namespace velvane::diagnostics
