// HostEngine: channel sources and channel control. The sources themselves are ChannelSources'
// (channel_sources.h); this file is what the window asks of a channel.

#include "audio/core/source_error.h"
#include "audio/playback/host_monitor_player.h"
#include "engine/host_engine.h"
#include "engine/party_session.h"
#include "engine/test_track_registry.h"
#include "extras/local_folder_source.h"
#include "network/join_code.h"

#include <algorithm>
#include <filesystem>

namespace velvane::engine {
namespace {

using protocol::VelvaneAudioSource;


bool anyStreaming(const std::array<ChannelState, 3>& channels) {
    return std::any_of(channels.begin(), channels.end(), [](const ChannelState& c) { return c.isStreaming; });
}

// The pointer leads into the given vector: use it before that vector changes or goes away.
const HostTestTrack* findTrack(const std::vector<HostTestTrack>& tracks, const protocol::Uuid& id) {
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const HostTestTrack& t) { return t.id == id; });
    return it == tracks.end() ? nullptr : &*it;
}

// The filtered list is local, so only a yes or no leaves this function, never a pointer into it.
bool hasExistingTrack(const std::vector<HostTestTrack>& tracks, const protocol::Uuid& id) {
    const auto existing = existingTestTracks(tracks);
    return findTrack(existing, id) != nullptr;
}

}  // namespace

// Callers edit the channel state and publish the audio snapshot before this, so the sources are
// matched to the new state.
void HostEngine::reconcileSources() {
    RUN_ON(main_);
    sources_->reconcile();
}

// Checks the mode and the source first and marks the channel streaming only when nothing can
// refuse any more. A refusal leaves its reason in lastError, except for a missing test track,
// which returns without a message.
void HostEngine::startChannel(VelvaneChannel channel) {
    RUN_ON(main_);
    auto refuse = [&](std::string text) {
        edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = std::move(text); });
    };
    if (state().party.mode != HostMode::live) return refuse("Switch to Live audio to start a channel.");
    // The DJ is removed before the source is checked, so the channel stays with the host even if
    // the start is then refused.
    if (djSeats().djOnChannel(channel)) takeChannelBack(channel, false);
    // Read after any takeover above and copied, so the edits below cannot change it.
    const auto source = state().channels.channels[protocol::rawValue(channel)].source;
    switch (source.kind()) {
    case VelvaneAudioSource::Kind::off:
        return refuse(channelWordText(channel) + " has no source.");
    case VelvaneAudioSource::Kind::testTrack:
        if (!hasExistingTrack(state().party.testTracks, source.trackID())) return;
        break;
    case VelvaneAudioSource::Kind::chosenFile: {
        const auto& file = state().party.chosenFileURL;
        std::error_code error;
        // The error_code overload does not throw: a path that cannot be examined counts as
        // missing, just like no chosen file.
        if (!file || !std::filesystem::exists(*file, error)) {
            return refuse(audio::SourceError::missingFile().description());
        }
        break;
    }
    case VelvaneAudioSource::Kind::crowdQueue:
        if (!folderSource_->folder()) return refuse("Choose a music folder for Crowd Queue.");
        break;
    case VelvaneAudioSource::Kind::system:
    case VelvaneAudioSource::Kind::syncCheck:
        break;
    }
    edit(StateGroup::channels,
         [&](HostPublishedState& s) { s.channels.channels[protocol::rawValue(channel)].isStreaming = true; });
    edit(StateGroup::status, [](HostPublishedState& s) {
        s.status.lastError.reset();
        s.status.captureAlert.reset();
    });
    // Recent frames and the encoder belong to what the channel carried before. Both are dropped
    // ahead of the new snapshot, the encoder by a task on the audio queue.
    session_->core()->clearRecentFrames(channel);
    dropOpusEncoder(channel);
    // True only when listening is switched on and set to this very channel; starting another
    // channel leaves the monitor alone.
    const bool monitored = state().channels.hearWhatCrowdHears && state().channels.monitorChannel == channel;
    publishAudioSnapshot({channel}, monitored);
    reconcileSources();
    edit(StateGroup::status, [&](HostPublishedState& s) { s.status.status = "Streaming " + channelWordText(channel); });
    logPartyEvent("channel-start", channelWordText(channel) + " " + sourceTitle(state().channels.channels[protocol::rawValue(channel)]));
    monitorAutoOff(channel);
    if (monitored) startMonitor();
    startSendJitterWatch("start " + channelWordText(channel));
}

// Stops the stream but keeps the channel's source, so a later startChannel uses the same one.
void HostEngine::stopChannel(VelvaneChannel channel) {
    RUN_ON(main_);
    edit(StateGroup::channels,
         [&](HostPublishedState& s) { s.channels.channels[protocol::rawValue(channel)].isStreaming = false; });
    session_->core()->clearRecentFrames(channel);
    logPartyEvent("channel-stop", channelWordText(channel));
    publishAudioSnapshot({}, false);
    reconcileSources();
    forgetSendTime(channel);
    // With two channels streaming, stopping one leaves the status text and the monitor as they
    // are; stopping the second sets the idle text and stops the monitor.
    if (!anyStreaming(state().channels.channels)) {
        edit(StateGroup::status, [](HostPublishedState& s) { s.status.status = "Live audio idle"; });
        // The monitor's stop waits on its own queue: not on the main queue.
        if (auto monitor = monitorPlayer()) queues_.sources.post([monitor] { monitor->stop(); });
    }
    startSendJitterWatch("stop " + channelWordText(channel));
}

// Takes one of three paths: a streaming channel set to off is stopped, a streaming channel given a
// different source switches without stopping, and in the remaining cases the source is just
// recorded. A DJ on the channel is removed first.
void HostEngine::setSource(const VelvaneAudioSource& source, VelvaneChannel channel) {
    RUN_ON(main_);
    if (djSeats().djOnChannel(channel)) takeChannelBack(channel, false);
    // For example, if the second channel is streaming the sync check and the first is given it,
    // the second is set to off, marked not streaming and has its recent frames cleared.
    if (source == VelvaneAudioSource::syncCheck()) {
        // One channel feeds the sync check at a time; the snapshot published below takes the
        // other out of the audio path.
        for (auto other : protocol::kAllChannels) {
            if (other == channel) continue;
            const auto& state = this->state().channels.channels[protocol::rawValue(other)];
            if (state.source != source) continue;
            // Copied before the edit, because the reference above reads the published state and
            // could show false afterwards.
            const bool wasStreaming = state.isStreaming;
            edit(StateGroup::channels, [&](HostPublishedState& s) {
                auto& c = s.channels.channels[protocol::rawValue(other)];
                c.source = VelvaneAudioSource::off();
                c.isStreaming = false;
            });
            if (wasStreaming) session_->core()->clearRecentFrames(other);
        }
    }
    const auto& current = state().channels.channels[protocol::rawValue(channel)];
    // The old source and the streaming flag are copied here because setIt changes the entry that
    // current refers to, and the comparisons below need the earlier values.
    const auto old = current.source;
    const bool streaming = current.isStreaming;
    auto setIt = [&] {
        edit(StateGroup::channels,
             [&](HostPublishedState& s) { s.channels.channels[protocol::rawValue(channel)].source = source; });
    };
    // Evaluated at each call, so after setIt it gives the new source's title.
    auto title = [&] { return sourceTitle(state().channels.channels[protocol::rawValue(channel)]); };
    if (streaming && source == VelvaneAudioSource::off()) {
        // Set before stopChannel, so the snapshot published there already carries the off source
        // and no second one is needed.
        setIt();
        stopChannel(channel);
        logPartyEvent("source", channelWordText(channel) + " \u2192 Off");
        return;
    }
    if (streaming && source != old) {
        setIt();
        // The channel keeps streaming, so the same two leftovers as in startChannel are dropped
        // before the new source reaches the snapshot.
        session_->core()->clearRecentFrames(channel);
        dropOpusEncoder(channel);
        const bool monitored = state().channels.hearWhatCrowdHears && state().channels.monitorChannel == channel;
        publishAudioSnapshot({channel}, monitored);
        reconcileSources();
        startSendJitterWatch("source " + channelWordText(channel) + "=" + title());
        monitorAutoOff(channel);
        logPartyEvent("source", channelWordText(channel) + " \u2192 " + title());
        return;
    }
    // Reached by an idle channel or by the same source chosen again. The repeat writes no event,
    // but the snapshot and the sources are still brought up to date.
    setIt();
    if (source != old) logPartyEvent("source", channelWordText(channel) + " \u2192 " + title());
    publishAudioSnapshot({}, false);
    reconcileSources();
    startSendJitterWatch("source " + channelWordText(channel) + "=" + title());
    monitorAutoOff(channel);
}

// Picks and starts in one step: an idle channel is given the source and started, a streaming one
// is switched. Off goes straight to setSource and never starts anything.
void HostEngine::chooseSource(const VelvaneAudioSource& source, VelvaneChannel channel) {
    RUN_ON(main_);
    if (source == VelvaneAudioSource::off()) return setSource(source, channel);
    // Checked before setSource, so a track that no longer exists leaves the channel's present
    // source alone.
    if (source.isTestTrack() && !hasExistingTrack(state().party.testTracks, source.trackID())) return;
    const auto& current = state().channels.channels[protocol::rawValue(channel)];
    if (current.isStreaming) {
        // Picking the source a streaming channel already has does nothing, so its audio is not
        // interrupted.
        if (current.source != source) setSource(source, channel);
        return;
    }
    setSource(source, channel);
    // This can still refuse. With no file chosen, the channel keeps the chosen-file source but
    // stays idle, and lastError says why.
    startChannel(channel);
}

// Stops each streaming channel that uses the failed source. Without a text they stop and no error
// is shown.
void HostEngine::sourceFailed(const VelvaneAudioSource& source, const std::optional<std::string>& text) {
    RUN_ON(main_);
    // Collected first, because stopChannel edits the channel state this loop walks over.
    std::vector<VelvaneChannel> stopped;
    for (const auto& channel : state().channels.channels) {
        if (channel.isStreaming && channel.source == source) stopped.push_back(channel.channel);
    }
    for (auto channel : stopped) stopChannel(channel);
    if (!text) return;
    // Written after the stops: stopping the last channel sets "Live audio idle", which must not
    // replace the failure text. If several channels stopped, the status names the first.
    edit(StateGroup::status, [&](HostPublishedState& s) {
        s.status.lastError = *text;
        if (!stopped.empty()) s.status.status = channelWordText(stopped.front()) + " stopped: " + *text;
    });
}

std::string HostEngine::sourceTitle(const ChannelState& channel) const {
    RUN_ON(main_);
    // A seated DJ's name wins over the channel's own source, which stays recorded underneath.
    if (auto dj = djSeats().djOnChannel(channel.channel)) return dj->name;
    const auto& source = channel.source;
    if (source == VelvaneAudioSource::chosenFile()) return state().party.chosenFileTitle;
    if (source.isTestTrack()) {
        // A track missing from the list falls through to the source's generic title.
        if (const auto* track = findTrack(state().party.testTracks, source.trackID())) return track->name;
    }
    return source.title();
}

// Follows the same order as sourceTitle, DJ first, but uses fixed short words for most kinds of
// source.
std::string HostEngine::shortSourceTitle(const ChannelState& channel) const {
    RUN_ON(main_);
    if (auto dj = djSeats().djOnChannel(channel.channel)) return dj->name;
    const auto& source = channel.source;
    switch (source.kind()) {
    case VelvaneAudioSource::Kind::system:
        return "This computer";
    case VelvaneAudioSource::Kind::chosenFile:
        return state().party.chosenFileTitle;
    case VelvaneAudioSource::Kind::crowdQueue:
        return "Queue";
    case VelvaneAudioSource::Kind::syncCheck:
        return "Sync";
    case VelvaneAudioSource::Kind::testTrack:
        if (const auto* track = findTrack(state().party.testTracks, source.trackID())) return track->name;
        return source.title();
    case VelvaneAudioSource::Kind::off:
        break;
    }
    return "Off";
}

std::int64_t HostEngine::listenerCount(VelvaneChannel channel) const {
    RUN_ON(main_);
    const auto& guests = state().guests.guests;
    // A guest in the lobby has an empty channel, which equals no channel, so it is not counted.
    return std::count_if(guests.begin(), guests.end(), [&](const GuestInfo& g) { return g.channel == channel; });
}

std::vector<GuestInfo> HostEngine::lobbyGuests() const {
    RUN_ON(main_);
    std::vector<GuestInfo> lobby;
    for (const auto& guest : state().guests.guests) {
        if (!guest.channel) lobby.push_back(guest);
    }
    return lobby;
}

std::optional<std::string> HostEngine::joinCode() const {
    RUN_ON(main_);
    const auto port = state().party.port;
    const auto& address = state().status.networkStatus.localIPv4;
    // The range is checked before the cast to 16 bits, where 65536 would turn into 0. Without a
    // usable port or a local address there is no code to give.
    if (port <= 0 || port > 65535 || !address) return std::nullopt;
    return network::joinCode(*address, static_cast<std::uint16_t>(port));
}

std::optional<std::string> HostEngine::joinPayload() const {
    RUN_ON(main_);
    const auto port = state().party.port;
    const auto& address = state().status.networkStatus.localIPv4;
    // Same conditions as joinCode, so for the same state the code and the payload are present or
    // absent together.
    if (port <= 0 || port > 65535 || !address) return std::nullopt;
    return network::joinPayload(*address, static_cast<std::uint16_t>(port));
}

double HostEngine::sourceSampleRate(const VelvaneAudioSource& source) const { return sources_->sampleRate(source); }

void HostEngine::recheckScreenCapturePermission() {
    RUN_ON(main_);
    const auto& channels = state().channels.channels;
    // Only a channel that is streaming the system source counts; one that merely has it selected
    // does not ask for a start.
    const bool startIfWanted = std::any_of(channels.begin(), channels.end(), [](const ChannelState& c) {
        return c.isStreaming && c.source == VelvaneAudioSource::system();
    });
    sources_->capture().recheckPermission(startIfWanted);
}

void HostEngine::applyScreenCaptureAccess(const audio::ScreenCaptureProbe& probe, bool startIfWanted) {
    RUN_ON(main_);
    sources_->capture().applyAccess(probe, startIfWanted);
}

bool HostEngine::restartCapture() {
    RUN_ON(main_);
    return sources_->capture().restart();
}

void HostEngine::releaseTestTrackPlayer(const protocol::Uuid& id) {
    RUN_ON(main_);
    sources_->releaseTestTrackPlayer(id);
}

std::optional<std::filesystem::path> HostEngine::nextCrowdQueueURL() {
    return crowdCommands_->nextForPlayer(crowdOutlet());
}

std::shared_ptr<audio::CrowdQueuePlayer> HostEngine::crowdQueuePlayer() const { return sources_->crowdQueuePlayer(); }

std::shared_ptr<audio::SyncCheckClickSource> HostEngine::syncCheckSource() const {
    return sources_->syncCheckSource();
}

std::shared_ptr<audio::FileAudioSource> HostEngine::chosenFileSource() const { return sources_->chosenFileSource(); }

std::function<std::uint64_t()> HostEngine::syncCheckStartNsReader() const {
    // Any queue, and after the engine is gone: it holds the click source weakly, never the engine.
    return [weak = std::weak_ptr<audio::SyncCheckClickSource>(sources_->syncCheckSource())]() -> std::uint64_t {
        auto source = weak.lock();
        // The lock keeps the click source alive for this read; once it is gone the reader returns
        // 0.
        return source ? source->startNs() : 0;
    };
}

}  // namespace velvane::engine
