/*
 * Works out what the DJ page shows from plain values passed in, keeping no state between calls.
 * The small text and grade functions build on each other: djLinkShown combines the round trip,
 * loss and engine grade into one result whose dot, words and chip agree. Paused or unlinked states
 * are tested before channel or grade, so an old channel or figure cannot show through. Switches
 * over enums have no default, which lets the compiler point out a newly added value, and the
 * return after them covers a value outside the enum.
 */
#include "app/dj_page/dj_page_rules.h"

#include "dj/role/dj_crowd_lists.h"
#include "dj/role/dj_hints.h"
#include "engine/sync_tools_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velvane::app {
namespace {

using protocol::VelvaneChannel;

// Fixed notation with `decimals` places, locale-free (the C library's %.Nf follows the
// locale Qt sets).
std::string fixed(double value, int decimals) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the end of the text has to come from result.ptr.
    return std::string(text, result.ptr);
}

// True only with a channel present, so callers may dereference the optional once this has passed.
bool liveOn(std::optional<VelvaneChannel> channel, dj::DJPhase phase) { return channel && phase == dj::DJPhase::live; }

constexpr std::uint64_t kNsPerMs = 1'000'000;

}  // namespace

DJPageTone djPageTone(bool sendPaused, std::optional<VelvaneChannel> channel, dj::DJPhase phase) noexcept {
    if (sendPaused) return DJPageTone::paused;
    if (!liveOn(channel, phase)) return DJPageTone::dark;
    switch (*channel) {
        case VelvaneChannel::red: return DJPageTone::red;
        case VelvaneChannel::green: return DJPageTone::green;
        case VelvaneChannel::blue: return DJPageTone::blue;
    }
    return DJPageTone::dark;
}

DJPageInk djPageInk(bool sendPaused, std::optional<VelvaneChannel> channel, dj::DJPhase phase) noexcept {
    if (sendPaused) return DJPageInk::muted;
    // The order matches djPageTone, paused first, so ink and background change together; the short
    // circuit keeps an empty channel from being dereferenced.
    if (liveOn(channel, phase) && *channel == VelvaneChannel::green) return DJPageInk::greenInk;
    return DJPageInk::white;
}

std::string_view rawValue(DJPageTone tone) noexcept {
    switch (tone) {
        case DJPageTone::paused: return "paused";
        case DJPageTone::red: return "red";
        case DJPageTone::green: return "green";
        case DJPageTone::blue: return "blue";
        case DJPageTone::dark: return "dark";
    }
    return "dark";
}

std::string_view rawValue(DJPageInk ink) noexcept {
    switch (ink) {
        case DJPageInk::muted: return "muted";
        case DJPageInk::greenInk: return "greenInk";
        case DJPageInk::white: return "white";
    }
    return "white";
}

bool djShowsBooth(dj::DJPhase phase) noexcept {
    switch (phase) {
        case dj::DJPhase::requesting:
        case dj::DJPhase::waiting:
        case dj::DJPhase::live:
        case dj::DJPhase::dropped: return true;
        case dj::DJPhase::browse:
        case dj::DJPhase::denied:
        case dj::DJPhase::kicked: return false;
    }
    return false;
}

std::string djRttText(std::uint64_t rttNs) {
    if (rttNs < kNsPerMs) return "<1 ms";
    // Rounds to the nearest millisecond: 12,400,000 ns gives "12 ms" and 1,600,000 ns gives "2
    // ms".
    return fixed(static_cast<double>(rttNs) / 1e6, 0) + " ms";
}

std::string djLossText(double lossPercent) {
    // 0.05 is where one decimal starts to round up to 0.1, so "0.0% loss" never appears: 0.04
    // gives "0% loss" and 0.06 gives "0.1% loss". The negated test also sends a NaN here.
    if (!(lossPercent >= 0.05)) return "0% loss";
    return fixed(lossPercent, 1) + "% loss";
}

std::string djLinkPillText(std::uint64_t rttNs, double lossPercent) {
    return djRttText(rttNs) + " \xC2\xB7 " + djLossText(lossPercent);
}

std::string djLinkAccessibleName(std::uint64_t rttNs, double lossPercent) {
    return "Connection " + djRttText(rttNs) + ", " + djLossText(lossPercent);
}

DJLinkDot djLinkDot(bool connected, network::GuestSignalQuality linkGrade) noexcept {
    if (!connected) return DJLinkDot::red;
    switch (linkGrade) {
        case network::GuestSignalQuality::good: return DJLinkDot::green;
        case network::GuestSignalQuality::ok: return DJLinkDot::yellow;
        case network::GuestSignalQuality::weak: return DJLinkDot::red;
    }
    return DJLinkDot::red;
}

DJLinkShown djLinkShown(bool connected, std::uint64_t rttNs, double lossPercent,
                        const network::NetworkLinkDisplay& display) {
    using network::GuestSignalQuality;
    // The dot starts red through its member initializer, which is why the branch without a link
    // does not set it.
    DJLinkShown shown;
    if (!connected) {
        shown.pillText = "No link";
        shown.accessibleName = "No link to the host";
        // Only the signal strength is taken from the display, 0 when it has none; its quality and
        // the passed figures belong to the link that ended.
        shown.chipQuality = dj::djLinkQuality(true, display.rssi.value_or(0), 0, 0, 0);
        return shown;
    }
    // The engine's grade is the starting point and measured figures can only worsen it: good from
    // the engine with ok from the figures gives ok.
    shown.chipQuality = display.quality;
    // Written as a negation so that a NaN loss counts as not measured.
    if (rttNs == 0 && !(lossPercent > 0)) {
        shown.pillText = "Measuring…";
        shown.accessibleName = "Connection not measured yet";
    } else {
        shown.pillText = djLinkPillText(rttNs, lossPercent);
        shown.accessibleName = djLinkAccessibleName(rttNs, lossPercent);
        // The qualities are declared best first.
        shown.chipQuality = std::max(display.quality, network::signalQuality(rttNs, 0, lossPercent));
    }
    // Comes after the final grade is settled, so that dot and chip cannot differ: a weak grade
    // from the figures alone still turns the dot red.
    shown.dot = djLinkDot(true, shown.chipQuality);
    return shown;
}

std::string_view rawValue(DJLinkDot dot) noexcept {
    switch (dot) {
        case DJLinkDot::green: return "green";
        case DJLinkDot::yellow: return "yellow";
        case DJLinkDot::red: return "red";
    }
    return "red";
}

// The threshold is higher than the pill's: a loss of 0.3 % is written on the pill but raises no
// warning.
bool djSyncWarning(bool connected, double lossPercent) noexcept { return !connected || lossPercent >= 0.5; }

double djClampedGainDb(double gainDb) noexcept {
    // std::clamp would let a NaN through, since its comparisons are all false. Other values are
    // limited, so 15 becomes 12.
    if (std::isnan(gainDb)) return 0.0;
    return std::clamp(gainDb, kDJGainMinDb, kDJGainMaxDb);
}

std::string djGainLabel(double gainDb) {
    std::string text = fixed(gainDb, 1);
    // The sign is read from the formatted text, which has at least one digit and so is never
    // empty: 3 gives "+3.0 dB", while -2.5 already has its minus.
    if (text.front() != '-') text.insert(text.begin(), '+');
    return text + " dB";
}

std::string_view djChannelLabel(std::optional<VelvaneChannel> channel) noexcept {
    if (!channel) return "WAITING";
    switch (*channel) {
        case VelvaneChannel::red: return "RED";
        case VelvaneChannel::green: return "GREEN";
        case VelvaneChannel::blue: return "BLUE";
    }
    return "WAITING";
}

std::string djPartyTitle(std::string_view partyName) {
    return partyName.empty() ? std::string("Party") : std::string(partyName);
}

std::string_view djGuestQuality(std::uint8_t syncQuality) noexcept {
    switch (syncQuality) {
        case 1: return "good";
        case 3: return "poor";
        default: return "fair";
    }
}

std::string djGuestName(std::string_view name) { return name.empty() ? std::string("Guest") : std::string(name); }

std::vector<DJReactionTile> djReactionTiles(const std::vector<std::string>& order,
                                            const std::map<std::string, std::int64_t>& totals) {
    std::vector<DJReactionTile> tiles;
    // A shorter order gives fewer tiles, with no padding up to eight.
    const std::size_t n = std::min(order.size(), kDJReactionTiles);
    tiles.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The order decides which tiles exist and totals only fills in numbers, so an emoji
        // counted in totals but absent from the order gets no tile.
        const auto found = totals.find(order[i]);
        tiles.push_back({order[i], found == totals.end() ? 0 : found->second});
    }
    return tiles;
}

std::array<std::vector<DJReactionLine>, 3> djReactionColumns(
    const std::vector<protocol::VelvaneReactionCount>& reactions) {
    std::array<std::vector<DJReactionLine>, 3> columns;
    for (const auto channel : {VelvaneChannel::red, VelvaneChannel::green, VelvaneChannel::blue}) {
        // The channel's raw value is the array index, so it must stay within 0 to 2; a further
        // channel would need a larger array.
        auto& column = columns[protocol::rawValue(channel)];
        for (const auto& item : dj::reactionsOn(reactions, channel)) {
            // Checked before adding: with five reactions on a channel the loop stops at the
            // fourth, leaving three lines. A channel without reactions keeps an empty column.
            if (column.size() == kDJReactionColumnLines) break;
            column.push_back({item.emoji, " " + std::to_string(item.count)});
        }
    }
    return columns;
}

bool djEveryoneResyncEnabled(std::optional<platform::HostNanos> pauseEndsNs, platform::HostNanos nowNs) noexcept {
    // The end itself counts as over: with a pause ending at 5000, 4999 is still disabled and 5000
    // is enabled.
    return !pauseEndsNs || nowNs >= *pauseEndsNs;
}

std::optional<DJToolsOperation> djToolsOperation(std::string_view action) noexcept {
    const auto parsed = engine::syncToolsActionFromRaw(action);
    // Either step can yield none: the text may name no action, or the action may have no DJ
    // operation.
    return parsed ? engine::djToolsOperation(*parsed) : std::nullopt;
}

}  // namespace velvane::app
