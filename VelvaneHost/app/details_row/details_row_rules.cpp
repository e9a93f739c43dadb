/*
 * Builds the values and texts of the sync card, weak connections, reactions, monitor strip and
 * request lists from published state. Each call works from its arguments and keeps nothing
 * afterwards. Judgements such as sync quality, a weak link or a blocked monitor come from the
 * engine's rules; the code here selects, counts and words the results. Both request lists read the
 * seated DJs, one to find which channels are free and the other to find who has asked for one.
 */
#include "app/details_row/details_row_rules.h"

#include "engine/control_rules.h"
#include "engine/guest_grades.h"
#include "engine/support_values.h"

#include <algorithm>

namespace velvane::app {

using protocol::VelvaneChannel;

SyncTone syncTone(engine::GuestSyncQuality quality) noexcept {
    switch (quality) {
        case engine::GuestSyncQuality::good: return SyncTone::good;
        case engine::GuestSyncQuality::fair: return SyncTone::fair;
        case engine::GuestSyncQuality::poor: return SyncTone::poor;
    }
    // Without a default case the compiler can warn when a grade is added. A value outside the
    // three counts as poor, so it is not shown as good.
    return SyncTone::poor;
}

panels::Rgb syncSummaryInk(SyncTone tone) noexcept {
    switch (tone) {
        case SyncTone::good: return panels::qualityDotColour(network::GuestSignalQuality::good);
        // The dot colours are keyed by signal quality, whose middle grade is called ok, so fair
        // maps to it.
        case SyncTone::fair: return panels::qualityDotColour(network::GuestSignalQuality::ok);
        case SyncTone::poor: return {1.0, 1.0, 1.0};
    }
    return {1.0, 1.0, 1.0};
}

std::string syncSummaryText(std::int64_t drifting) {
    if (drifting <= 0) return "In sync";
    return std::to_string(drifting) + " drifting";
}

SyncSummary syncSummary(const std::vector<engine::GuestInfo>& guests) {
    // The grade and the text come from two separate engine rules over the same roster, so the tone
    // cannot be worked out from the number in the text.
    const auto quality = engine::overallSyncQuality(guests);
    return {quality, syncTone(quality),
            syncSummaryText(static_cast<std::int64_t>(engine::driftingGuests(guests).size()))};
}

bool syncWarning(engine::GuestSyncQuality quality, bool isAdvertising, bool hearWhatCrowdHears,
                 const std::optional<platform::WallTime>& listenerDelayMeasuredAt) noexcept {
    if (quality != engine::GuestSyncQuality::good) return true;
    if (!isAdvertising) return true;
    // Reached only with good sync and an advertised party. Only the presence of a measurement
    // counts, not its age.
    return hearWhatCrowdHears && !listenerDelayMeasuredAt;
}

std::string_view guestChannelText(std::optional<VelvaneChannel> channel) noexcept {
    return channel ? protocol::channelWord(*channel) : std::string_view("\u2014");
}

std::vector<WeakConnectionRow> weakConnectionRows(const std::vector<engine::GuestInfo>& guests) {
    std::vector<WeakConnectionRow> rows;
    for (const auto& guest : guests) {
        if (!engine::hasWeakConnection(guest)) continue;
        rows.push_back(
            {guest.id, engine::guestDisplayName(guest.name, guest.id), std::string(guestChannelText(guest.channel))});
    }
    return rows;
}

double reactionBarWidth(std::int64_t n, std::int64_t red, std::int64_t green, std::int64_t blue) noexcept {
    // The floor of 1 keeps the division defined when no channel has a count. For counts 3, 1 and 0
    // the bars are 22 × 3 / 4 = 16.5, 22 × 1 / 4 = 5.5 and 0 raised to 3, so together they can
    // exceed 22.
    const auto denominator = static_cast<double>(std::max<std::int64_t>(1, red + green + blue));
    return std::max(kReactionBarMinWidth, kReactionBarsWidth * static_cast<double>(n) / denominator);
}

CrowdReactions crowdReactions(const extras::VelvaneReactionSummary& summary) {
    const auto tallies = summary.tallies();
    CrowdReactions out;
    // Ten tallies give 8 tiles and 2 more; five give 5 and 0. Taking the minimum also keeps the
    // unsigned subtraction below from wrapping. The order of the tallies is kept, so the ones left
    // out are the last.
    const std::size_t shown = std::min(tallies.size(), kMaxReactionTiles);
    out.more = static_cast<std::int64_t>(tallies.size() - shown);
    out.tiles.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& [emoji, count] = tallies[i];
        const auto counts = summary.channelCountsFor(emoji);
        const auto on = [&](VelvaneChannel channel) {
            // A channel missing from the map counts as 0.
            const auto found = counts.find(channel);
            return found == counts.end() ? std::int64_t{0} : found->second;
        };
        const std::int64_t r = on(VelvaneChannel::red), g = on(VelvaneChannel::green), b = on(VelvaneChannel::blue);
        // Bar widths are shares of r + g + b, not of count. The outline needs an exact byte match,
        // so the same emoji with a skin tone added is not outlined.
        out.tiles.push_back({emoji,
                             count,
                             {reactionBarWidth(r, r, g, b), reactionBarWidth(g, r, g, b), reactionBarWidth(b, r, g, b)},
                             emoji == "\xF0\x9F\x91\x8E"});
    }
    return out;
}

std::string crowdCountsText(std::int64_t total, std::int64_t types) {
    return std::to_string(total) + " total \u00B7 " + std::to_string(types) + " types";
}

std::string moreReactionsText(std::int64_t more) { return "+" + std::to_string(more); }

std::vector<MonitorChannelRow> monitorChannelRows(const engine::ChannelsState& channels) {
    const auto monitored = engine::monitoredChannel(channels);
    std::vector<MonitorChannelRow> rows;
    for (const auto channel : protocol::kAllChannels) {
        const auto blocked = engine::monitorBlockedReason(channels, channel);
        rows.push_back({channel, monitored == channel, blocked ? std::string(*blocked) : std::string(),
                        engine::isMonitorMuted(channels, channel), engine::isMonitorSoloed(channels, channel)});
    }
    return rows;
}

bool channelFreeForDJ(const std::vector<dj::RemoteDJInfo>& seated, VelvaneChannel channel) noexcept {
    // With nobody seated this is true for any channel.
    return std::none_of(seated.begin(), seated.end(),
                        [&](const dj::RemoteDJInfo& dj) { return dj.channel == channel; });
}

std::vector<DJRequestRow> djRequestRows(const std::vector<dj::RemoteDJInfo>& pending,
                                        const std::vector<dj::RemoteDJInfo>& seated) {
    // Worked out once, as it depends on the seated DJs alone, then copied into every row. The raw
    // channel value is the index and must stay within 0 to 2: a DJ on the channel with raw value 1
    // gives {true, false, true}.
    std::array<bool, 3> free{};
    for (const auto channel : protocol::kAllChannels)
        free[protocol::rawValue(channel)] = channelFreeForDJ(seated, channel);
    std::vector<DJRequestRow> rows;
    rows.reserve(pending.size());
    for (const auto& dj : pending) rows.push_back({dj.id, dj.name, free});
    return rows;
}

std::vector<ChannelRequestRow> channelRequestRows(const std::vector<dj::RemoteDJInfo>& seated) {
    std::vector<ChannelRequestRow> rows;
    for (const auto& dj : seated) {
        // A DJ without a request gets no row, so rows made here have a channel to put after the
        // arrow.
        if (dj.requestedChannel) rows.push_back({dj.id, dj.name, dj.requestedChannel});
    }
    return rows;
}

// The name goes in unchanged; a caller that needs it made displayable must do so first, because
// afterwards it is mixed with fixed text.
std::string channelRequestText(std::string_view shownName, std::optional<VelvaneChannel> requested) {
    std::string text(shownName);
    text += " \u2192 ";
    if (requested) text += protocol::channelWord(*requested);
    return text;
}

}  // namespace velvane::app
