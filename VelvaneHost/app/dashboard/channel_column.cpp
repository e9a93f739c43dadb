/*
 * Turns one published engine state into plain column values for the dashboard, and those values
 * into the texts, colours and opacities drawn. channelColumns calls channelColumn for each
 * published channel, which combines the party, channel, DJ and guest groups of that same state.
 * The functions after it depend on their arguments alone.
 */
#include "app/dashboard/channel_column.h"

#include "engine/control_rules.h"
#include "panels/channel_badge_texts.h"

#include <algorithm>
#include <chrono>

namespace velvane::app {
namespace {

using protocol::VelvaneChannel;

template <class Map>
std::int64_t countOr0(const Map& map, VelvaneChannel channel) {
    const auto found = map.find(channel);
    return found == map.end() ? 0 : found->second;
}

// A test track is looked up by id so that the party's current name for it is shown. If the id is
// no longer in the list, the source's own title is the fallback.
std::string titleOf(const engine::PartyState& party, const engine::ChannelState& channel) {
    const auto& source = channel.source;
    // Each channel names the file it plays.
    if (source.kind() == protocol::VelvaneAudioSource::Kind::chosenFile) return engine::channelFileTitle(channel, party);
    if (source.isTestTrack()) {
        const auto& tracks = party.testTracks;
        const auto track = std::find_if(tracks.begin(), tracks.end(),
                                        [&](const engine::HostTestTrack& t) { return t.id == source.trackID(); });
        if (track != tracks.end()) return track->name;
    }
    return source.title();
}

double wallMs(platform::WallTime time) {
    return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
}

}  // namespace

std::vector<ChannelColumn> channelColumns(const engine::HostPublishedState& state) {
    std::vector<ChannelColumn> columns;
    columns.reserve(state.channels.channels.size());
    for (const auto& channel : state.channels.channels) columns.push_back(channelColumn(state, channel));
    return columns;
}

ChannelColumn channelColumn(const engine::HostPublishedState& state, const engine::ChannelState& channel) {
    const VelvaneChannel c = channel.channel;
    const auto& party = state.party;
    const auto& channels = state.channels;
    ChannelColumn column;
    column.channel = c;
    column.isStreaming = channel.isStreaming;
    if (channel.isStreaming) {
        // The cast relies on the channels' raw values matching ColumnFill's red, green and blue;
        // renumbering either enum would miscolour the cards. A channel that is off keeps the
        // struct's slate and muted text.
        column.fill = static_cast<ColumnFill>(protocol::rawValue(c));
        column.ink = c == VelvaneChannel::green ? ColumnInk::greenInk : ColumnInk::white;
    }
    const auto& djs = state.djs.remoteDJs;
    const auto dj =
        std::find_if(djs.begin(), djs.end(), [&](const dj::RemoteDJInfo& info) { return info.channel == c; });
    if (dj != djs.end()) column.djName = dj->name;
    column.sourceTitle = titleOf(party, channel);

    const auto monitored = engine::monitoredChannel(channels);
    column.muted = engine::isMonitorMuted(channels, c);
    column.soloed = engine::isMonitorSoloed(channels, c);
    // With nothing monitored the optional is empty and equals no channel, so heard is false in
    // every column.
    column.heard = monitored == c;
    // With no monitored channel, every streaming column's bars move. With green monitored, a
    // streaming red column gets false and a streaming green one true.
    column.barsActive = channel.isStreaming && !(monitored && *monitored != c);

    column.skips = countOr0(party.reactionSummary.skipUnique, c);
    column.skipListeners = countOr0(party.reactionSummary.skipListeners, c);
    column.listeners = std::count_if(state.guests.guests.begin(), state.guests.guests.end(),
                                     [&](const engine::GuestInfo& guest) { return guest.channel == c; });

    if (const auto bubbles = party.channelBubbles.find(c); bubbles != party.channelBubbles.end()) {
        for (const auto& bubble : bubbles->second) {
            // Durations are in seconds, hence the factor of 1000. A bubble born at 10000 ms
            // lasting 2.5 s gives 12500; another born at 11000 ms lasting 1 s ends at 12000 and
            // doesn't pull the value back.
            column.bubblesUntilMs = std::max(column.bubblesUntilMs, wallMs(bubble.born) + bubble.duration * 1000.0);
        }
    }
    return column;
}

std::string_view statusText(bool isStreaming) noexcept { return isStreaming ? "\u25CF LIVE" : "OFF"; }

std::string sourceLine(const std::optional<std::string>& shownDJName, std::string_view sourceTitle) {
    // Only presence is tested, so a name that is present but empty still yields the DJ line.
    if (shownDJName) return "DJ \u00B7 " + *shownDJName;
    return std::string(sourceTitle);
}

std::string skipBadgeText(std::int64_t skips) {
    // Negative counts are treated like zero and give no badge.
    if (skips <= 0) return {};
    return "\u23E9 " + std::to_string(skips);
}

std::string listenersName(std::int64_t listeners) { return std::to_string(listeners) + " listening"; }

LevelBarsColour levelBarsColour(bool barsActive) noexcept {
    if (barsActive) return {1.0, 0.8};
    return {0.24, 1.0};
}

double waitingOpacity(std::int64_t listeners, bool isStreaming) noexcept {
    if (listeners > 0) return 0;
    return isStreaming ? 0.55 : 0.4;
}

// The designated initializers must stay in the order in which the struct declares its fields, or
// this no longer compiles.
ChannelColumnTexts channelColumnTexts(VelvaneChannel channel) {
    const std::string name(protocol::channelWord(channel));
    return {
        .name = name,
        .muteHelp = name + " is muted in your headphones",
        .muteName = name + " muted",
        .soloHelp = name + " is solo in your headphones",
        .soloName = name + " solo",
        .heardHelp = "Listening to " + name + " in headphones",
        .heardName = "Listening to " + name,
        .openHelp = "Open this channel\u2019s DJ view",
        .openName = "Open " + name + " DJ view",
    };
}

}  // namespace velvane::app
