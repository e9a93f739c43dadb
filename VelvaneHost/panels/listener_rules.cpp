/*
 * Builds the spoken names, pulse figures, card looks and column count of the listener views. Wall
 * time goes through listenPulse to listenDotLook, and a sync grade is mapped to a network signal
 * quality to get its dot colour. Nothing is kept between calls: the time, the flipped guest and
 * the live state come in as arguments.
 */
#include "panels/listener_rules.h"

#include "engine/diagnostics_report.h"

#include <cmath>

namespace velvane::panels {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, both 00:00:00 UTC.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

}  // namespace

std::string attendanceAccessibilityLabel(protocol::VelvaneChannel channel, long long count, bool selected,
                                         bool monitored, bool clickable) {
    const std::string_view word = protocol::channelWord(channel);
    std::string label = std::to_string(count) + " on " + std::string(word);
    // With count 3 on RED, selected, clickable and monitored, the label reads "3 on RED, current
    // channel, listening in headphones".
    if (clickable) label += selected ? std::string(", current channel") : ", show " + std::string(word);
    if (monitored) label += ", listening in headphones";
    return label;
}

std::string attendanceHelp(protocol::VelvaneChannel channel) {
    return "Show " + std::string(protocol::channelWord(channel));
}

double listenPulse(double unixMs, bool reduceMotion) noexcept {
    if (reduceMotion) return 1.0;
    // Moves the origin from 1970 to 2001: a unixMs of 978307200000 gives s = 0 and a phase of 0.5.
    const double s = unixMs / 1000.0 - kReferenceDateUnixSeconds;
    return 0.5 + 0.5 * std::sin(4.2 * s);
}

ListenDotLook listenDotLook(double unixMs, bool reduceMotion) noexcept {
    // Returns the struct's defaults instead of using the formula, which at p = 1 would give a
    // scale of 1.06.
    if (reduceMotion) return {};
    const double p = listenPulse(unixMs, false);
    return {0.78 + 0.28 * p, 0.7 + 0.3 * p};
}

std::string_view syncQualityName(engine::GuestSyncQuality quality) noexcept { return engine::syncGradeWord(quality); }

std::optional<engine::GuestSyncQuality> syncQualityFromName(std::string_view name) noexcept {
    // Matches against syncQualityName itself, so both directions use the same words. The
    // comparison is exact, case included, and a grade missing from this list would read back as
    // nullopt.
    for (auto quality : {engine::GuestSyncQuality::good, engine::GuestSyncQuality::fair, engine::GuestSyncQuality::poor}) {
        if (syncQualityName(quality) == name) return quality;
    }
    return std::nullopt;
}

Rgb syncQualityColour(engine::GuestSyncQuality quality) noexcept {
    // The network chip's three steps.
    switch (quality) {
        case engine::GuestSyncQuality::good: return qualityDotColour(network::GuestSignalQuality::good);
        case engine::GuestSyncQuality::fair: return qualityDotColour(network::GuestSignalQuality::ok);
        case engine::GuestSyncQuality::poor: return qualityDotColour(network::GuestSignalQuality::weak);
    }
    return qualityDotColour(network::GuestSignalQuality::ok);
}

std::string guestCardAccessibleName(std::string_view name, engine::GuestSyncQuality quality) {
    return std::string(name) + ", " + std::string(engine::label(quality));
}

MuteButtonLook guestMuteButton(bool muted) noexcept {
    if (muted) return {"Unmute", 0.55};
    return {"Mute", 1.0};
}

std::optional<std::string> toggledFlippedGuest(const std::optional<std::string>& flipped, std::string_view guest) {
    if (flipped && *flipped == guest) return std::nullopt;
    return std::string(guest);
}

bool showsResyncEveryone(bool hasAction, long long guestCount) noexcept { return hasAction && guestCount > 0; }
double resyncEveryoneOpacity(bool enabled) noexcept { return enabled ? 0.75 : 0.35; }
double waitingLineOpacity(bool live) noexcept { return live ? 0.55 : 0.4; }

ListenerSectionLook listenerSectionLook(ListenerSection section, bool live) noexcept {
    ListenerSectionLook look;
    if (section == ListenerSection::channelPage) {
        look.waitingOpacity = waitingLineOpacity(live);
        // The header and spacing figures keep the struct's defaults, which are this page's values.
        look.maxListHeight = 176;
        return look;
    }
    // The booth overrides the defaults, leaves maxListHeight empty and does not read `live`.
    look.headerInCaption2 = false;
    look.headerTracking = 1.4;
    look.headerOpacity = 0.55;
    look.waitingOpacity = 0.45;
    look.rowSpacing = 8;
    return look;
}

std::string listenersContainerName(protocol::VelvaneChannel channel) {
    return std::string(protocol::channelWord(channel)) + " listeners";
}

int listenerGridColumns(double width) noexcept {
    constexpr double kMinColumn = 108;
    constexpr double kSpacing = 6;
    // Written as a negation so that a NaN width also gives one column and never reaches the cast
    // to int.
    if (!(width > kMinColumn)) return 1;
    // n columns take 108n + 6(n − 1) points, so one gap is added to the width before dividing: 222
    // gives 228 / 114 = 2 columns, 221 gives 1.
    return static_cast<int>(std::floor((width + kSpacing) / (kMinColumn + kSpacing)));
}

}  // namespace velvane::panels
