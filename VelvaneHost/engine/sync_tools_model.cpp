/*
 * Answers what each tool action is called, who may use it and under which heading it appears, and
 * writes the headphone delay line. The host's list, the section order and the lookup by name all
 * follow allSyncToolsActions, so an action must be in that array to be offered to the host or
 * parsed. sections builds on actions, and listenerDelayText on fixedOneDecimal and a time
 * formatter. The only state is the shared ICU formatter, built by the first systemShortTime call
 * and used under its mutex.
 */
#include "engine/sync_tools_model.h"

#include "platform/mutex.h"
#include "protocol/text_rules.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

namespace velvane::engine {

// The switch has no default, so a compiler's switch warning can point at an action left out; the
// last return covers values outside the enum. The views point to literals and stay valid for the
// whole run.
std::string_view rawValue(SyncToolsAction action) noexcept {
    switch (action) {
    case SyncToolsAction::resyncMyself: return "resyncMyself";
    case SyncToolsAction::recalculateDelay: return "recalculateDelay";
    case SyncToolsAction::reconnect: return "reconnect";
    case SyncToolsAction::restartAudio: return "restartAudio";
    case SyncToolsAction::resyncEveryone: return "resyncEveryone";
    case SyncToolsAction::switchToSafeSource: return "switchToSafeSource";
    case SyncToolsAction::copyDiagnostics: return "copyDiagnostics";
    }
    return "";
}

// Compares with rawValue itself, so writing and reading a name cannot drift apart. Empty text
// matches no action.
std::optional<SyncToolsAction> syncToolsActionFromRaw(std::string_view text) noexcept {
    for (auto action : allSyncToolsActions) {
        if (rawValue(action) == text) return action;
    }
    return std::nullopt;
}

std::string_view title(SyncToolsAction action) noexcept {
    switch (action) {
    case SyncToolsAction::resyncMyself: return "Resync myself as listener";
    case SyncToolsAction::recalculateDelay: return "Recalculate headphone delay";
    case SyncToolsAction::reconnect: return "Reconnect";
    case SyncToolsAction::restartAudio: return "Restart audio";
    case SyncToolsAction::resyncEveryone: return "Resync everyone";
    case SyncToolsAction::switchToSafeSource: return "Switch to safe source";
    case SyncToolsAction::copyDiagnostics: return "Copy diagnostics";
    }
    return "";
}

bool needsConfirmation(SyncToolsAction action) noexcept {
    // Lists the exceptions, so a newly added action asks for confirmation until it is named here.
    return action != SyncToolsAction::recalculateDelay && action != SyncToolsAction::copyDiagnostics;
}

std::vector<SyncToolsAction> actions(SyncToolsRole role) {
    if (role == SyncToolsRole::dj) {
        // These four must stay in step with the cases of djToolsOperation: an action offered here
        // but missing there would give the DJ a button with no operation.
        return {SyncToolsAction::reconnect, SyncToolsAction::restartAudio, SyncToolsAction::switchToSafeSource,
                SyncToolsAction::copyDiagnostics};
    }
    return {std::begin(allSyncToolsActions), std::end(allSyncToolsActions)};
}

std::optional<DJToolsOperation> djToolsOperation(SyncToolsAction action) noexcept {
    switch (action) {
        case SyncToolsAction::reconnect: return DJToolsOperation::retry;
        case SyncToolsAction::restartAudio: return DJToolsOperation::restartAudio;
        case SyncToolsAction::switchToSafeSource: return DJToolsOperation::switchToSafeSource;
        case SyncToolsAction::copyDiagnostics: return DJToolsOperation::copyDiagnostics;
        // Takes resyncMyself, recalculateDelay and resyncEveryone. A new action lands here too,
        // without a compiler warning.
        default: return std::nullopt;
    }
}

std::vector<SyncToolsSection> sections(SyncToolsRole role) {
    const auto list = actions(role);
    auto pick = [&](std::string_view name, std::initializer_list<SyncToolsAction> members) {
        SyncToolsSection section{std::string(name), {}};
        for (auto action : list) {
            // The members only filter; the order comes from the role's list. An action named in
            // none of the groups below would not appear in any section.
            if (std::find(members.begin(), members.end(), action) != members.end()) section.actions.push_back(action);
        }
        return section;
    };
    std::vector<SyncToolsSection> out;
    for (auto& section :
         {pick(kThisComputerSection, {SyncToolsAction::resyncMyself, SyncToolsAction::recalculateDelay}),
          pick(kPartySection, {SyncToolsAction::reconnect, SyncToolsAction::restartAudio,
                               SyncToolsAction::resyncEveryone, SyncToolsAction::switchToSafeSource}),
          pick(kDiagnosticsSection, {SyncToolsAction::copyDiagnostics})}) {
        // For the DJ the first group is empty and is left out, which leaves "Party" with three
        // actions and "Diagnostics" with one. Elements of a braced list are const, so the section
        // is copied.
        if (!section.actions.empty()) out.push_back(section);
    }
    return out;
}

namespace {

// One formatter for the process, made on first use in the locale and time zone of that moment.
struct ShortTimeFormat {
    // Held while formatting as well as while creating, since all callers share one formatter
    // object.
    platform::Mutex mutex;
    std::unique_ptr<icu::DateFormat> format VELVANE_GUARDED_BY(mutex);
    // Separate from the pointer, so a failed creation is told apart from one not yet tried.
    bool made VELVANE_GUARDED_BY(mutex) = false;
};

ShortTimeFormat& shortTimeFormat() {
    // Initialised once even when several threads make the first call together.
    static ShortTimeFormat shared;
    return shared;
}

// Hours and minutes, 24-hour, when ICU has no formatter for the locale.
std::string plainShortTime(platform::WallTime at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&seconds, &local);
    // "21:05" and its terminator need 6 bytes; the remainders below hold each field to two digits.
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour % 24, local.tm_min % 60);
    return text;
}

}  // namespace

std::string systemShortTime(platform::WallTime at) {
    auto& shared = shortTimeFormat();
    platform::MutexLock lock(shared.mutex);
    if (!shared.made) {
        // Set before the attempt: if ICU returns null, later calls go straight to plainShortTime
        // instead of trying again.
        shared.made = true;
        shared.format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    }
    if (!shared.format) return plainShortTime(at);
    // ICU's UDate is a double counting milliseconds since 1970, the same epoch as system_clock.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    icu::UnicodeString text;
    shared.format->format(static_cast<UDate>(ms), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string fixedOneDecimal(double value) {
    // printf's "%.1f" follows LC_NUMERIC; the engine never changes it from "C", but a host
    // application may, so a comma is turned back into a point.
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string out(text);
    // This format writes no grouping marks, so a comma can only be the decimal one: "12,5" becomes
    // "12.5".
    std::replace(out.begin(), out.end(), ',', '.');
    return out;
}

std::string listenerDelayText(double delayMs, std::string_view route,
                              const std::optional<platform::WallTime>& measuredAt,
                              const ShortTimeFormatter& shortTime) {
    auto shownRoute = protocol::trimmedWhitespaceAndNewlines(route);
    if (shownRoute.empty()) shownRoute = "Output";
    std::string text = fixedOneDecimal(delayMs) + " ms \u00B7 " + shownRoute;
    if (!measuredAt) return text + " \u00B7 Not measured yet";
    return text + " \u00B7 measured " + (shortTime ? shortTime(*measuredAt) : systemShortTime(*measuredAt));
}

}  // namespace velvane::engine
