#pragma once
// The details pane's texts: the party-log lines it shows and the export's error line, the
// buffer delay's label, the guest table's cells and the click-track row. Plain functions of
// the values passed in, no toolkit, safe on any thread. Numbers are written with a point as
// the decimal separator whatever the user's locale.

#include "engine/guest_info.h"
#include "engine/published_state.h"
#include "extras/party_log_export.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::app {

// --- Mode, buffer delay, party log ---
inline constexpr std::string_view kClickModeTitle = "Click test";
inline constexpr std::string_view kLiveModeTitle = "Live audio";
inline constexpr std::size_t kShownPartyEvents = 8;

// The question the mode picker asks before "Click test" while guests listen: click mode stops
// every channel at once, so it asks first, as "End party" does. "Keep playing" leaves the mode
// as it is; live audio later starts again the channels the click test stopped.
struct ModeSwitchQuestion {
    std::string title;    // "Switch to Click test?"
    std::string detail;   // what stops, for how many guests, and what brings it back
    std::string confirm;  // "Switch to Click test"
    std::string cancel;   // "Keep playing"
    friend bool operator==(const ModeSwitchQuestion&, const ModeSwitchQuestion&) = default;
};
// Guests who hear a channel now: each guest on a channel that streams.
[[nodiscard]] std::int64_t listeningGuests(const engine::HostPublishedState& state);
// The question for choosing `requested` in `current` mode with `listening` guests; none when
// the switch happens at once (live audio, the mode already chosen, or nobody listening).
[[nodiscard]] std::optional<ModeSwitchQuestion> modeSwitchQuestion(engine::HostMode current, engine::HostMode requested,
                                                                   std::int64_t listening);

// "<whole ms> ms": the fraction dropped, never rounded up (755.5 gives "755 ms"). A value that
// is not finite, or beyond a 64-bit integer, reads as 0.
[[nodiscard]] std::string bufferDelayLabel(double ms);

// The last `limit` events, oldest of them first (all of them when there are fewer). Each shows
// as extras::partyLogLine gives it: exactly the export's line.
[[nodiscard]] std::span<const extras::HostPartyLogEvent> recentPartyEvents(
    const std::vector<extras::HostPartyLogEvent>& events, std::size_t limit = kShownPartyEvents);

// The question before the export writes over a file: "“<name>” already exists. Do you want to
// replace it?", its detail naming the folder, and its buttons.
[[nodiscard]] std::string partyLogReplaceQuestion(std::string_view fileName);
[[nodiscard]] std::string partyLogReplaceDetail(std::string_view folderName);
inline constexpr std::string_view kReplaceButton = "Replace";
inline constexpr std::string_view kCancelButton = "Cancel";
// Why a save panel's answer names no file to write.
inline constexpr std::string_view kNoFileChosen = "the save panel named no file";
inline constexpr std::string_view kChosenFileIsAFolder = "a folder has that name";

// "Could not save the party log: <reason>", under the export button.
[[nodiscard]] std::string partyLogSaveErrorText(std::string_view reason);
// The day-log line of a failed export: "Party log export failed: <file>: <reason>".
[[nodiscard]] std::string partyLogSaveFailureLogLine(std::string_view file, std::string_view reason);

// --- Guest table ---
inline constexpr std::string_view kWaitingForGuests = "Waiting for guests on the same Wi-Fi\u2026";
inline constexpr std::string_view kQualityHelp =
    "played / concealed / late / dropped / underruns / discrete drift jumps / render stalls";

// One row's cells, in the table's column order.
struct GuestTableCells {
    std::string name;         // engine::guestDisplayName
    std::string versionLine;  // versionWithBuild; empty: no second line
    std::string channel;      // "RED", "GREEN", "BLUE" or "—"
    std::string offset;       // "%+.2f ms"
    std::string rtt;          // "%.2f ms"
    std::string lost;         // "%.1f", no percent sign
    std::string buffer;       // "%u ms"
    std::string link;         // "Joining", "Excellent", "Good", "Spotty", "Poor"
    std::string delay;        // "%+.1f ms", or "—" without a route
    std::string route;        // the route, or "—"
    std::string quality;      // AudioQualityCounters::summary
    friend bool operator==(const GuestTableCells&, const GuestTableCells&) = default;
};
[[nodiscard]] GuestTableCells guestTableCells(const engine::GuestInfo& guest);
// Each cell alone (the table makes only the cells it draws).
[[nodiscard]] std::string guestChannelCell(const engine::GuestInfo& guest);
[[nodiscard]] std::string guestOffsetCell(const engine::GuestInfo& guest);
[[nodiscard]] std::string guestRttCell(const engine::GuestInfo& guest);
[[nodiscard]] std::string guestLostCell(const engine::GuestInfo& guest);
[[nodiscard]] std::string guestBufferCell(const engine::GuestInfo& guest);
[[nodiscard]] std::string guestLinkCell(const engine::GuestInfo& guest);
[[nodiscard]] std::string guestDelayCell(const engine::GuestInfo& guest);
[[nodiscard]] std::string guestRouteCell(const engine::GuestInfo& guest);
[[nodiscard]] std::string guestQualityCell(const engine::GuestInfo& guest);

// --- Click-track row ---
inline constexpr std::string_view kClickTrackLine = "Start click track at host time T \u00B7 4/4 at 60 BPM";
[[nodiscard]] std::string_view clickButtonTitle(bool playing) noexcept;  // "Stop" / "Start"
[[nodiscard]] std::string_view clickStateText(bool playing) noexcept;    // "Playing" / "Idle"

// --- Locale-free numbers ---
// `value` with `decimals` digits after a point, rounded as printf's "%.*f" does; `sign`: a
// "+" before values that have no "-". Not a number reads "nan", infinities "inf".
[[nodiscard]] std::string fixedText(double value, int decimals, bool sign = false);

}  // namespace velvane::app
