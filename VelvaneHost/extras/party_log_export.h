#pragma once
// The exported party log: one UTF-8 text with a few header lines and one tab-separated line
// per event, and the file name offered for it. Dates are written in the system's time zone
// as "yyyy-MM-dd HH:mm:ss" (24-hour clock, four-digit year) whatever the user's locale.
//
// Names, kinds and details come partly from guests, so every control character (U+0000 to
// U+001F: line feeds, carriage returns, tabs and the rest) and every Unicode line break
// (U+0085, U+2028, U+2029) in them is written as a blank: an exported line always has the
// columns it claims and no guest can forge a line.

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/uuid.h"

namespace velvane::extras {

struct HostPartyLogEvent {
    protocol::Uuid id;  // a fresh random id per event
    platform::WallTime date;
    std::string kind;    // "guest-join", "channel-start", ...
    std::string detail;  // may be empty

    friend bool operator==(const HostPartyLogEvent&, const HostPartyLogEvent&) = default;
};

// "Velvane party log", "party\t<name or —>", "started\t<date>" (only with a start),
// "exported\t<date>", "time\tkind\tdetail", then "<date>\t<kind>[\t<detail>]" per event; each
// line ends with "\n". Never fails.
[[nodiscard]] std::string partyLogExportText(const std::string& partyName,
                                             const std::optional<platform::WallTime>& startedAt,
                                             const std::vector<HostPartyLogEvent>& events, platform::WallTime exportedAt);

// "velvane-party-log-YYYY-MM-DD-HHMMSS.txt" for the local date and time of `date` in the system
// time zone: the second party of a day (or a second export) gets a name of its own.
[[nodiscard]] std::string partyLogFileName(platform::WallTime date);

// The date as the export writes it.
[[nodiscard]] std::string partyLogDateText(platform::WallTime date);

// One event's line as the export writes it, without the line feed: the date, a tab and the
// kind, then a tab and the detail only when there is one.
[[nodiscard]] std::string partyLogLine(const HostPartyLogEvent& event);

}  // namespace velvane::extras
