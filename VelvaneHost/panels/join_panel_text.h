#pragma once
// What the join panel and its join code control show: their fixed texts, the party's name or
// its stand-in, the QR blocks for the inputs given, the join code's display and accessible
// names, and the version and protocol lines. Pure functions; any thread.

#include "engine/support_values.h"

#include <string>
#include <string_view>
#include <vector>

namespace velvane::panels {

inline constexpr std::string_view kHowToJoin = "HOW TO JOIN";
inline constexpr std::string_view kPartyNameStandIn = "Tonight\u2019s party";
inline constexpr std::string_view kInstallLine = "Scan to install Velvane on iPhone from the App Store.";
inline constexpr std::string_view kQrUnavailable = "QR unavailable";
// The join code control ("Join code" is shown in capitals).
inline constexpr std::string_view kJoinCodeTitle = "JOIN CODE";
inline constexpr std::string_view kClickToCopy = "Click to copy";
inline constexpr std::string_view kCopied = "Copied";
inline constexpr std::string_view kJoinCodeAdvice = "If the party doesn\u2019t show up, type this in Velvane.";
// The name the version line falls back to when the build names no app.
inline constexpr std::string_view kJoinPanelAppName = "Velvane Host";
// The version of the wire protocol this system speaks, as the panels and the About window show it.
inline constexpr int kShownProtocolVersion = 2;

// One QR code of the panel's QR column.
struct JoinQrBlock {
    std::string text;                // what the code holds
    double side = 0;                 // points
    std::string_view accessibleName;
    std::string_view caption;
    friend bool operator==(const JoinQrBlock&, const JoinQrBlock&) = default;
};

// The store link's block (side 132, "Scan to install"), then the join block (side 148, "Scan to
// join") only when there is a payload.
[[nodiscard]] std::vector<JoinQrBlock> joinQrBlocks(std::string_view storeLink, std::string_view joinPayload);

// The party's name as given, or "Tonight’s party" when it is empty (a name of blanks is shown
// as it is).
[[nodiscard]] std::string shownPartyName(std::string_view partyName);

// The control is shown only for a code.
[[nodiscard]] inline bool showsJoinCode(std::string_view joinCode) noexcept { return !joinCode.empty(); }
// "ABC-DEF" for the raw code "ABCDEF" (formatJoinCode).
[[nodiscard]] std::string shownJoinCode(std::string_view rawCode);
// "Join code ABC-DEF".
[[nodiscard]] std::string joinCodeAccessibleName(std::string_view rawCode);
// "Copied" or "Click to copy".
[[nodiscard]] std::string_view copyCaption(bool copied) noexcept;

// "<name> <version>.<build>" with the name falling back to "Velvane Host".
[[nodiscard]] std::string joinPanelVersionLine(const engine::AppBundleInfo& bundle);
// "Protocol 2".
[[nodiscard]] std::string protocolLine();

}  // namespace velvane::panels
