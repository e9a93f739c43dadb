#pragma once
// The sync and connection tools as plain values: the seven actions, which ones each role is
// offered and in which sections, their titles and confirmations, and the one-line text of the
// measured headphone ("listener") delay. The panels draw these; the host engine runs the
// actions and puts the delay line into its diagnostics report.
//
// Pure functions, safe on any thread. The short time of listenerDelayText comes from one
// process-wide formatter in the user's locale and time zone, made once and read under a lock.

#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::engine {

// In this order, which is also the order of allSyncToolsActions.
enum class SyncToolsAction {
    resyncMyself,
    recalculateDelay,
    reconnect,
    restartAudio,
    resyncEveryone,
    switchToSafeSource,
    copyDiagnostics,
};

inline constexpr SyncToolsAction allSyncToolsActions[] = {
    SyncToolsAction::resyncMyself,   SyncToolsAction::recalculateDelay,   SyncToolsAction::reconnect,
    SyncToolsAction::restartAudio,   SyncToolsAction::resyncEveryone,     SyncToolsAction::switchToSafeSource,
    SyncToolsAction::copyDiagnostics};

// The case name, e.g. "resyncMyself".
[[nodiscard]] std::string_view rawValue(SyncToolsAction action) noexcept;
// The action whose case name is exactly `text` (letter case counts); none otherwise.
[[nodiscard]] std::optional<SyncToolsAction> syncToolsActionFromRaw(std::string_view text) noexcept;
// The button and confirmation text, e.g. "Resync myself as listener".
[[nodiscard]] std::string_view title(SyncToolsAction action) noexcept;
// False for recalculateDelay and copyDiagnostics (they run on the tap); true for the others.
[[nodiscard]] bool needsConfirmation(SyncToolsAction action) noexcept;

enum class SyncToolsRole { host, dj };

// host: all seven; dj: reconnect, restartAudio, switchToSafeSource, copyDiagnostics.
[[nodiscard]] std::vector<SyncToolsAction> actions(SyncToolsRole role);

struct SyncToolsSection {
    std::string title;  // the section's identity in lists
    std::vector<SyncToolsAction> actions;
    friend bool operator==(const SyncToolsSection&, const SyncToolsSection&) = default;
};

inline constexpr std::string_view kThisComputerSection = "This computer";
inline constexpr std::string_view kPartySection = "Party";
inline constexpr std::string_view kDiagnosticsSection = "Diagnostics";

// "This computer" (resyncMyself, recalculateDelay), "Party" (reconnect, restartAudio,
// resyncEveryone, switchToSafeSource), "Diagnostics" (copyDiagnostics), in that order, each
// with the role's actions in list order; empty sections are left out.
[[nodiscard]] std::vector<SyncToolsSection> sections(SyncToolsRole role);

// What the DJ role's engine does for a confirmed (or immediate) action: none for the actions
// only the host has.
enum class DJToolsOperation : std::uint8_t { retry, restartAudio, switchToSafeSource, copyDiagnostics };
[[nodiscard]] std::optional<DJToolsOperation> djToolsOperation(SyncToolsAction action) noexcept;

// The time of day without a date, as the user's locale writes a short time ("21:05").
using ShortTimeFormatter = std::function<std::string(platform::WallTime)>;
// The process's formatter: the current locale's short time style in the current time zone.
[[nodiscard]] std::string systemShortTime(platform::WallTime at);

// "<delay> ms · <route> · Not measured yet" without a date, else "<delay> ms · <route> ·
// measured <short time>". The delay is written "%.1f" with a point whatever the locale; the
// route is trimmed of white space and line breaks, "Output" when nothing is left.
[[nodiscard]] std::string listenerDelayText(double delayMs, std::string_view route,
                                            const std::optional<platform::WallTime>& measuredAt,
                                            const ShortTimeFormatter& shortTime = systemShortTime);

// "%.1f" of a value, locale-free (a point, no grouping).
[[nodiscard]] std::string fixedOneDecimal(double value);

}  // namespace velvane::engine
