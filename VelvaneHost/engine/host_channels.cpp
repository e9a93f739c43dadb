/*
 * Starts, stops and re-sources the three channels and passes each change on to the rest of the
 * engine. A change is first made in the published state on main; publishAudioSnapshot() then
 * carries it to the audio path and the session, and reconcileSources() brings the sources in line.
 * That order matters, since neither is given the new value as an argument. Work on encoders, send
 * times and the jitter watch is posted to the audio queue. A stop is logged before the state
 * changes, because the log takes the channel's title from that state.
 */
#include "engine/host_channels.h"

#include "audio/core/source_error.h"
#include "audio/playback/host_monitor_player.h"
#include "diagnostics/log_escape.h"
#include "dj/host/host_dj_seats.h"
#include "engine/control_rules.h"
#include "engine/engine_core.h"
#include "engine/party_session.h"
#include "engine/test_track_registry.h"
#include "extras/local_folder_source.h"
#include "protocol/text_rules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace velvane::engine {
namespace {

using protocol::VelvaneAudioSource;

bool anyStreaming(const std::array<ChannelState, 3>& channels) {
    return std::any_of(channels.begin(), channels.end(), [](const ChannelState& c) { return c.isStreaming; });
}

// The result points into `tracks` and is valid only while that vector is unchanged; null when no
// track has the id.
const HostTestTrack* findTrack(const std::vector<HostTestTrack>& tracks, const protocol::Uuid& id) {
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const HostTestTrack& t) { return t.id == id; });
    return it == tracks.end() ? nullptr : &*it;
}

// A file's last component, as the host's messages name a file.
std::string fileNameText(const std::filesystem::path& file) { return file.filename().string(); }

// Asks for a track that existingTestTracks() keeps, so one that is listed but left out there
// counts as missing.
bool hasExistingTrack(const std::vector<HostTestTrack>& tracks, const protocol::Uuid& id) {
    const auto existing = existingTestTracks(tracks);
    return findTrack(existing, id) != nullptr;
}

}  // namespace

HostChannels::HostChannels(EngineCore& core, Parts parts)
    : core_(core),
      main_(core.mainQueue()),
      session_(parts.session),
      sources_(parts.sources),
      sendPath_(std::move(parts.sendPath)),
      library_(std::move(parts.library)),
      djSeats_(parts.djSeats),
      seats_(parts.seats),
      monitor_(parts.monitor) {
    // Registered once the members are set, so that a hook or a tick finds the part complete.
    session_.addHooks(*this);
    parts.timers.add(*this);
}

// --- Start, stop, source ---

void HostChannels::startChannel(VelvaneChannel channel) {
    // The source is checked before the channel is marked as streaming, so a refusal leaves that
    // flag alone and only sets lastError. A DJ's channel is taken back ahead of these checks,
    // because the source examined is the host's own.
    RUN_ON(main_);
    auto refuse = [&](std::string text) {
        core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = std::move(text); });
    };
    const auto& state = core_.state();
    if (state.party.mode != HostMode::live) return refuse("Switch to Live audio to start a channel.");
    if (djSeats_.djOnChannel(channel)) seats_.takeChannelBack(channel, false);
    const auto source = state.channels.channels[protocol::rawValue(channel)].source;
    switch (source.kind()) {
        case VelvaneAudioSource::Kind::off: return refuse(channelWordText(channel) + " has no source.");
        case VelvaneAudioSource::Kind::testTrack: {
            // Two lookups tell two cases apart. An id that is no longer listed returns without a
            // message, as there is no path to name; a listed track whose file is missing is
            // refused with its path. The dereference after this block relies on the existing
            // tracks being a part of the listed ones.
            const auto* track = findTrack(state.party.testTracks, source.trackID());
            if (!hasExistingTrack(state.party.testTracks, source.trackID())) {
                if (!track) return;
                return refuse("Test track file not found for " + channelWordText(channel) + ": " + track->path);
            }
            if (auto why = testTrackUnplayable(*track)) {
                return refuse(channelWordText(channel) + " cannot play " + fileNameText(track->path) + ": " + *why);
            }
            break;
        }
        case VelvaneAudioSource::Kind::chosenFile: {
            const auto file = channelFile(state.channels.channels[protocol::rawValue(channel)], state.party);
            std::error_code error;
            // The overload with an error code does not throw; a path that cannot be examined
            // counts as missing.
            if (!file || !std::filesystem::exists(*file, error)) {
                return refuse(audio::SourceError::missingFile().description());
            }
            break;
        }
        case VelvaneAudioSource::Kind::crowdQueue:
            // Only the choice of a folder is required here; whether it holds any music is not
            // looked at.
            if (!library_->folder()) return refuse("Choose a music folder for Crowd Queue.");
            break;
        case VelvaneAudioSource::Kind::system:
        case VelvaneAudioSource::Kind::syncCheck: break;
    }
    core_.edit(StateGroup::channels,
               [&](HostPublishedState& s) { s.channels.channels[protocol::rawValue(channel)].isStreaming = true; });
    // An earlier refusal or capture alert no longer applies once a start has passed its checks.
    core_.edit(StateGroup::status, [](HostPublishedState& s) {
        s.status.lastError.reset();
        s.status.captureAlert.reset();
    });
    // What the core and the encoder still hold belongs to the sound sent before, so both are told
    // to drop it before the new snapshot goes out.
    session_.core()->clearRecentFrames(channel);
    dropOpusEncoder(channel);
    // The monitor is re-anchored and started only when the host listens to this very channel;
    // starting another one leaves what the host hears undisturbed.
    const bool monitored = state.channels.hearWhatCrowdHears && state.channels.monitorChannel == channel;
    publishAudioSnapshot({channel}, monitored);
    reconcileSources();
    core_.edit(StateGroup::status,
               [&](HostPublishedState& s) { s.status.status = "Streaming " + channelWordText(channel); });
    logSourceStart(channel, sourceTitle(state.channels.channels[protocol::rawValue(channel)]));
    monitor_.monitorAutoOff(channel);
    if (monitored) monitor_.startMonitor();
    startSendJitterWatch("start " + channelWordText(channel));
}

void HostChannels::logSourceStart(VelvaneChannel channel, const std::string& source) {
    RUN_ON(main_);
    core_.logPartyEvent("channel-start", channelWordText(channel) + " " + source);
    // The title can be the name of a file, a track or a DJ, so it is escaped to keep the key=value
    // line readable; the party event takes it as it is.
    core_.dayLog("channel start channel=" + channelWordText(channel) + " source=" + diagnostics::escapedForLog(source));
}

void HostChannels::stopChannel(VelvaneChannel channel) {
    RUN_ON(main_);
    stopStreaming(channel, std::string(kStoppedByHost), std::nullopt);
}

void HostChannels::stopChannel(VelvaneChannel channel, const std::string& reason) {
    RUN_ON(main_);
    stopStreaming(channel, reason, std::nullopt);
}

void HostChannels::logChannelStop(VelvaneChannel channel, const std::string& reason,
                                  const std::optional<std::filesystem::path>& file) {
    RUN_ON(main_);
    // The title is looked up now, so a caller that also changes the source has to log first, or
    // the stop would appear under the new source.
    logSourceStop(channel, sourceTitle(core_.state().channels.channels[protocol::rawValue(channel)]), reason, file);
}

void HostChannels::logSourceStop(VelvaneChannel channel, const std::string& source, const std::string& reason,
                                 const std::optional<std::filesystem::path>& file) {
    RUN_ON(main_);
    const auto word = channelWordText(channel);
    core_.logPartyEvent("channel-stop", word + " (" + reason + ")");
    std::string line = "channel stop channel=" + word + " source=" + diagnostics::escapedForLog(source);
    // Present only when the caller knows the file, as sourceFailed() may; an ordinary stop by the
    // host has none.
    if (file) line += " file=" + diagnostics::escapedForLog(file->string());
    core_.dayLog(line + " reason=" + diagnostics::escapedForLog(reason));
}

void HostChannels::stopStreaming(VelvaneChannel channel, const std::string& reason,
                                 const std::optional<std::filesystem::path>& file) {
    RUN_ON(main_);
    logChannelStop(channel, reason, file);
    endStreaming(channel);
}

void HostChannels::endStreaming(VelvaneChannel channel) {
    RUN_ON(main_);
    // Only the flag falls. The channel keeps its source, so it can be started again without a new
    // choice.
    core_.edit(StateGroup::channels,
               [&](HostPublishedState& s) { s.channels.channels[protocol::rawValue(channel)].isStreaming = false; });
    session_.core()->clearRecentFrames(channel);
    // No channel is named for a reset, so this call leaves the send times alone and
    // forgetSendTime() below clears the one of the stopped channel.
    publishAudioSnapshot({}, false);
    reconcileSources();
    forgetSendTime(channel);
    // Only the last channel to stop sets the idle status and ends the monitor; while another still
    // streams, both stay as they are.
    if (!anyStreaming(core_.state().channels.channels)) {
        core_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.status = "Live audio idle"; });
        // The monitor's stop waits on its own queue: not on the main queue.
        if (auto monitor = monitor_.monitorPlayer()) core_.queues().sources.post([monitor] { monitor->stop(); });
    }
    startSendJitterWatch("stop " + channelWordText(channel));
}

void HostChannels::soundStopping(SoundStop why) {
    RUN_ON(main_);
    switch (why) {
        case SoundStop::partyEnd: return stopAllChannels("party ended");
        case SoundStop::newParty: return stopAllChannels("new party");
        case SoundStop::clickTest: return stopAllChannels("Click test");
    }
}

void HostChannels::stopAllChannels(const std::string& reason) {
    RUN_ON(main_);
    // The stops are logged while the flags and titles still stand, then every flag is cleared, and
    // a single snapshot follows. With three channels streaming, the audio path goes from three to
    // none in one step and not through two and one.
    for (const auto& channel : core_.state().channels.channels) {
        if (channel.isStreaming) logChannelStop(channel.channel, reason);
    }
    for (auto channel : protocol::kAllChannels) {
        core_.edit(StateGroup::channels, [&](HostPublishedState& s) {
            s.channels.channels[protocol::rawValue(channel)].isStreaming = false;
        });
    }
    publishAudioSnapshot({}, false);
    reconcileSources();
}

void HostChannels::liveModeStarted(const std::set<VelvaneChannel>& resumed) {
    RUN_ON(main_);
    // A channel a DJ took meanwhile stays the DJ's.
    for (auto channel : resumed) {
        // startChannel() would take the channel back from the DJ, hence the test before the call.
        if (!djSeats_.djOnChannel(channel)) startChannel(channel);
    }
}

void HostChannels::setSource(const VelvaneAudioSource& source, VelvaneChannel channel) {
    RUN_ON(main_);
    // A source set by the host ends a DJ's hold on the channel, even when the source is the one
    // the channel had before.
    if (djSeats_.djOnChannel(channel)) seats_.takeChannelBack(channel, false);
    const auto& channels = core_.state().channels;
    if (source == VelvaneAudioSource::syncCheck()) {
        // One channel feeds the sync check at a time; the snapshot published below takes the
        // other out of the audio path.
        for (auto other : protocol::kAllChannels) {
            // If channel 1 runs the sync check and channel 0 is given it, channel 1 ends with the
            // source Off and not streaming.
            if (other == channel) continue;
            const auto& state = channels.channels[protocol::rawValue(other)];
            if (state.source != source) continue;
            const bool wasStreaming = state.isStreaming;
            // Logged while the other channel still has its source; after the edit below its own
            // title would be that of Off.
            if (wasStreaming) logChannelStop(other, "Sync Check moved to " + channelWordText(channel));
            core_.edit(StateGroup::channels, [&](HostPublishedState& s) {
                auto& c = s.channels.channels[protocol::rawValue(other)];
                c.source = VelvaneAudioSource::off();
                c.isStreaming = false;
            });
            // A channel that was merely set to the sync check has sent nothing that needs
            // clearing.
            if (wasStreaming) session_.core()->clearRecentFrames(other);
        }
    }
    const auto& current = channels.channels[protocol::rawValue(channel)];
    // Source and flag are copied before setIt() runs, because the branches below compare the new
    // source with the one it overwrites.
    const auto old = current.source;
    const bool streaming = current.isStreaming;
    // A lambda because the branches need the edit at different moments: the Off branch has to log
    // the stop under the old source before making it.
    auto setIt = [&] {
        const auto& party = core_.state().party;
        core_.edit(StateGroup::channels, [&](HostPublishedState& s) {
            auto& c = s.channels.channels[protocol::rawValue(channel)];
            c.source = source;
            // A channel given the chosen file keeps the one chosen now: a later choice for
            // another channel (or in the details) does not change what it plays.
            if (source == VelvaneAudioSource::chosenFile() && old != source) {
                // Skipped when the channel already plays the chosen file, so setting that source
                // again keeps the file it has.
                c.file = party.chosenFileURL;
                c.fileTitle = party.chosenFileTitle;
            }
        });
    };
    // Looked up afresh at each call, so after setIt() it gives the title of the new source.
    auto title = [&] { return sourceTitle(core_.state().channels.channels[protocol::rawValue(channel)]); };
    if (streaming && source == VelvaneAudioSource::off()) {
        // Logged with the source it stops.
        logChannelStop(channel, "source set to Off");
        // The source is set before endStreaming(), so that the one snapshot published there
        // already has both the Off source and the cleared flag.
        setIt();
        endStreaming(channel);
        core_.logPartyEvent("source", channelWordText(channel) + " \u2192 Off");
        return;
    }
    // The source changes under a running channel. The channel stays marked as streaming, but its
    // frames, encoder and send times are reset as on a start, so that the new sound does not
    // continue from the old. Setting the same source again is not a change and takes the path
    // below, without a reset.
    if (streaming && source != old) {
        setIt();
        session_.core()->clearRecentFrames(channel);
        dropOpusEncoder(channel);
        const bool monitored = channels.hearWhatCrowdHears && channels.monitorChannel == channel;
        publishAudioSnapshot({channel}, monitored);
        reconcileSources();
        startSendJitterWatch("source " + channelWordText(channel) + "=" + title());
        monitor_.monitorAutoOff(channel);
        core_.logPartyEvent("source", channelWordText(channel) + " \u2192 " + title());
        return;
    }
    // Reached by a channel that is not streaming, or by one given the source it already has. The
    // snapshot resets nothing, and the party log gets an event only when the source differs.
    setIt();
    if (source != old) core_.logPartyEvent("source", channelWordText(channel) + " \u2192 " + title());
    publishAudioSnapshot({}, false);
    reconcileSources();
    startSendJitterWatch("source " + channelWordText(channel) + "=" + title());
    monitor_.monitorAutoOff(channel);
}

void HostChannels::chooseSource(const VelvaneAudioSource& source, VelvaneChannel channel) {
    // Choosing and playing in one step: a silent channel gets the source and is started, a
    // streaming one only changes over, and its present source is left running untouched. Off goes
    // to setSource() alone, since startChannel() would refuse a channel without a source.
    RUN_ON(main_);
    if (source == VelvaneAudioSource::off()) return setSource(source, channel);
    // A missing track is ignored before anything is set, so the channel keeps its source and goes
    // on playing.
    if (source.isTestTrack() && !hasExistingTrack(core_.state().party.testTracks, source.trackID())) return;
    const auto& current = core_.state().channels.channels[protocol::rawValue(channel)];
    if (current.isStreaming) {
        if (current.source != source) setSource(source, channel);
        return;
    }
    setSource(source, channel);
    // The start makes its own checks and may refuse; the channel then keeps the new source without
    // streaming.
    startChannel(channel);
}

void HostChannels::sourceFailed(const VelvaneAudioSource& source, const audio::SourceError& error,
                                const std::optional<std::filesystem::path>& file) {
    RUN_ON(main_);
    // Collected first, because stopStreaming() edits the very channel list that this loop walks.
    std::vector<VelvaneChannel> stopped;
    for (const auto& channel : core_.state().channels.channels) {
        if (channel.isStreaming && frameSource(channel) == source) stopped.push_back(channel.channel);
    }
    // The file by its name, then why: "song.mp3: Audio file not found. …".
    const std::string why = file ? fileNameText(*file) + ": " + error.description() : error.description();
    for (auto channel : stopped) stopStreaming(channel, why, file);
    std::string text = why;
    // Two failing channels are joined into one message, as "X and Y stopped: song.mp3: …". When
    // none was streaming the source, the text is the bare reason and the status line is left
    // alone.
    if (!stopped.empty()) {
        std::string words;
        for (auto channel : stopped) words += (words.empty() ? "" : " and ") + channelWordText(channel);
        text = words + " stopped: " + why;
    }
    // Written after the stops, so that the message replaces the "Live audio idle" which the last
    // of them may have set.
    core_.edit(StateGroup::status, [&](HostPublishedState& s) {
        s.status.lastError = text;
        if (!stopped.empty()) s.status.status = text;
    });
}

std::optional<std::string> HostChannels::testTrackUnplayable(const HostTestTrack& track) const {
    RUN_ON(main_);
    // A file can exist and still not open, for instance without permission to read it, which an
    // existence check does not show. An empty result means that it opens now and that the sources
    // know of no failure for this track and path.
    if (!std::ifstream(track.path, std::ios::binary).good()) {
        return audio::SourceError::unreadable("the file cannot be opened").description();
    }
    return sources_.testTrackFailure(track.id, track.path);
}

void HostChannels::reconcileSources() {
    RUN_ON(main_);
    sources_.reconcile();
}

std::optional<VelvaneChannel> HostChannels::channelPlaying(const VelvaneAudioSource& playing) const {
    return engine::channelPlaying(core_.state().channels.channels, playing);
}

std::string HostChannels::sourceTitle(const ChannelState& channel) const {
    RUN_ON(main_);
    // While a DJ holds the channel, the DJ's name stands in for the source; ownSourceTitle() gives
    // what lies beneath it.
    if (auto dj = djSeats_.djOnChannel(channel.channel)) return dj->name;
    return ownSourceTitle(channel);
}

std::string HostChannels::ownSourceTitle(const ChannelState& channel) const {
    RUN_ON(main_);
    const auto& source = channel.source;
    const auto& party = core_.state().party;
    if (source == VelvaneAudioSource::chosenFile()) return channelFileTitle(channel, party);
    if (source.isTestTrack()) {
        // A track no longer in the list falls through to the title the source itself carries.
        if (const auto* track = findTrack(party.testTracks, source.trackID())) return track->name;
    }
    return source.title();
}

std::string HostChannels::shortSourceTitle(const ChannelState& channel) const {
    RUN_ON(main_);
    if (auto dj = djSeats_.djOnChannel(channel.channel)) return dj->name;
    const auto& source = channel.source;
    const auto& party = core_.state().party;
    switch (source.kind()) {
        case VelvaneAudioSource::Kind::system: return "This computer";
        case VelvaneAudioSource::Kind::chosenFile: return channelFileTitle(channel, party);
        case VelvaneAudioSource::Kind::crowdQueue: return "Queue";
        case VelvaneAudioSource::Kind::syncCheck: return "Sync";
        case VelvaneAudioSource::Kind::testTrack:
            // The same fallback as in ownSourceTitle(): without a listed track, the source's own
            // title is used.
            if (const auto* track = findTrack(party.testTracks, source.trackID())) return track->name;
            return source.title();
        case VelvaneAudioSource::Kind::off: break;
    }
    return "Off";
}

std::int64_t HostChannels::listenerCount(VelvaneChannel channel) const {
    RUN_ON(main_);
    const auto& guests = core_.state().guests.guests;
    // Guests still choosing are not counted, since an empty optional equals no channel.
    return std::count_if(guests.begin(), guests.end(), [&](const GuestInfo& g) { return g.channel == channel; });
}

// --- Captions and what guests are told ---

void HostChannels::setChannelCaption(std::string_view text, VelvaneChannel channel) {
    RUN_ON(main_);
    // Line breaks and tabs become spaces before the trimming, so "\tDeep\nHouse " ends as "Deep
    // House", a caption of one line. The cut to 48 comes last, so surrounding blanks do not use up
    // the room.
    std::string flat(text);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::replace(flat.begin(), flat.end(), '\t', ' ');
    const auto caption = protocol::utf8Truncated(protocol::trimmedWhitespaceAndNewlines(flat), 48);
    core_.edit(StateGroup::channels, [&](HostPublishedState& s) {
        // A cleared caption is kept as a missing entry, not as an empty string; broadcastCaption()
        // turns the missing entry back into empty text.
        if (caption.empty()) {
            s.channels.channelCaptions.erase(channel);
        } else {
            s.channels.channelCaptions[channel] = caption;
        }
    });
    // The caption is stored in any phase but sent only in a live party. An empty one is sent too,
    // which is how guests learn that it was cleared.
    if (core_.state().party.partyPhase == HostPartyPhase::live) {
        session_.core()->broadcast(protocol::VelvaneMessage::ChannelCaption{protocol::ChannelCaptionWire{
                                       protocol::rawValue(channel), caption}},
                                   2);
    }
}

void HostChannels::broadcastCaption(VelvaneChannel channel) {
    RUN_ON(main_);
    const auto& state = core_.state();
    if (state.party.partyPhase != HostPartyPhase::live) return;
    const auto& captions = state.channels.channelCaptions;
    const auto it = captions.find(channel);
    const std::string text = it == captions.end() ? std::string() : it->second;
    session_.core()->broadcast(
        protocol::VelvaneMessage::ChannelCaption{protocol::ChannelCaptionWire{protocol::rawValue(channel), text}}, 2);
}

void HostChannels::publishAudioSnapshot(const std::set<VelvaneChannel>& resetting, bool reanchorMonitor) {
    // Publishes the state as it stands, so the edit has to come first. `resetting` names the
    // channels whose stream begins anew; an empty set is for a stop or a changed setting, where
    // the running channels keep their send times.
    RUN_ON(main_);
    auto& shared = core_.shared();
    shared.audio.publish(core_.state().channels, resetting, reanchorMonitor);
    // The reset channels' send intervals start afresh.
    if (!resetting.empty()) {
        core_.queues().audio.post(
            platform::weakly(sendPath_, [resetting](SendPath& path) { path.forgetSendTimes(resetting); }));
    }
    // The mask is read after publish(), so the core is told of the channels in the snapshot just
    // made, not of those in the one before.
    session_.core()->setChannelsLive(shared.audio.liveMask());
    session_.pushStreamConfig();
}

void HostChannels::reannounceChannelsLive() {
    RUN_ON(main_);
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    // Hands over the mask of the last published snapshot again; nothing is published here, so an
    // edit not yet published would not show in it.
    session_.core()->setChannelsLive(core_.shared().audio.liveMask());
}

// --- Stream settings ---

void HostChannels::setBufferDelay(double ms) {
    RUN_ON(main_);
    // The limited value is the one stored, so the state shows the delay in effect and not the one
    // asked for.
    const double delay = clampedBufferDelayMs(ms);
    core_.edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.bufferDelayMs = delay; });
    publishAudioSnapshot({}, false);
    // The announced beat grid includes the delay.
    if (core_.state().channels.syncCheckRunning) broadcastSyncCheckState();
}

void HostChannels::setCodec(protocol::VelvaneCodec codec) {
    RUN_ON(main_);
    core_.edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.codec = codec; });
    // The snapshot goes out before the drop is queued, so an encoder built after the drop finds
    // the new codec already published.
    publishAudioSnapshot({}, false);
    dropOpusEncoders();
}

void HostChannels::setOpusBitrate(double bitsPerSecond) {
    RUN_ON(main_);
    const double bitrate = clampedOpusBitrate(bitsPerSecond);
    core_.edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.opusBitrate = bitrate; });
    // The same order as in setCodec(): the new bitrate is published before the old encoders go.
    publishAudioSnapshot({}, false);
    dropOpusEncoders();
}

protocol::SyncCheckStateWire HostChannels::syncCheckStateWire() const {
    RUN_ON(main_);
    const auto reader = sources_.syncCheckStartNsReader();
    const auto& channels = core_.state().channels;
    // Worked out from the present state at each call. Guests hold only the last grid sent, so a
    // change of the delay, the channels or the DJ seats needs another send to reach them.
    return syncCheckGrid(channels.channels, channels.bufferDelayMs, reader(),
                         core_.shared().djSeatBoard.load()->occupied());
}

void HostChannels::broadcastSyncCheckState() {
    RUN_ON(main_);
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    session_.core()->broadcast(protocol::VelvaneMessage::SyncCheckState{syncCheckStateWire()}, 2);
}

void HostChannels::sendSyncCheckState(const protocol::Uuid& guest) {
    RUN_ON(main_);
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    // One guest gets the same state a broadcast would carry, without disturbing the others.
    session_.core()->sendToGuest(protocol::VelvaneMessage::SyncCheckState{syncCheckStateWire()}, guest);
}

// --- Send path ---

void HostChannels::startSendJitterWatch(const std::string& reason) {
    // The reason is copied into the job, which may run after the caller's string is gone. Jobs
    // posted here run behind the encoder and send-time jobs queued earlier by the same call.
    core_.queues().audio.post(
        platform::weakly(sendPath_, [reason](SendPath& path) { path.startSendJitterWatch(reason); }));
}

void HostChannels::dropOpusEncoders() {
    core_.queues().audio.post(platform::weakly(sendPath_, [](SendPath& path) { path.dropOpusEncoders(); }));
}

void HostChannels::dropOpusEncoder(VelvaneChannel channel) {
    core_.queues().audio.post(
        platform::weakly(sendPath_, [channel](SendPath& path) { path.dropOpusEncoder(channel); }));
}

void HostChannels::forgetSendTime(VelvaneChannel channel) {
    core_.queues().audio.post(
        platform::weakly(sendPath_, [channel](SendPath& path) { path.forgetSendTimes({channel}); }));
}

std::shared_ptr<audio::PlaybackSpectrum> HostChannels::channelSpectrum(VelvaneChannel channel) const {
    // An aliasing pointer: it points at one channel's spectrum but shares ownership of the whole
    // send path, so the spectrum stays valid as long as someone holds it.
    return {sendPath_, &sendPath_->spectrum(channel)};
}

// --- The sources ---

void HostChannels::recheckScreenCapturePermission() {
    RUN_ON(main_);
    const auto& channels = core_.state().channels.channels;
    // Capture is wanted only while a channel streams this computer's sound; a channel that is
    // merely set to it does not count.
    const bool startIfWanted = std::any_of(channels.begin(), channels.end(), [](const ChannelState& c) {
        return c.isStreaming && c.source == VelvaneAudioSource::system();
    });
    sources_.capture().recheckPermission(startIfWanted);
}

void HostChannels::applyScreenCaptureAccess(const audio::ScreenCaptureProbe& probe, bool startIfWanted) {
    RUN_ON(main_);
    sources_.capture().applyAccess(probe, startIfWanted);
}

bool HostChannels::restartCapture(CaptureRestart why) {
    RUN_ON(main_);
    return sources_.capture().restart(why);
}

void HostChannels::releaseTestTrackPlayer(const protocol::Uuid& id) {
    RUN_ON(main_);
    sources_.releaseTestTrackPlayer(id);
}

std::shared_ptr<audio::CrowdQueuePlayer> HostChannels::crowdQueuePlayer() const { return sources_.crowdQueuePlayer(); }

std::shared_ptr<audio::SyncCheckClickSource> HostChannels::syncCheckSource() const {
    return sources_.syncCheckSource();
}

// --- The timers ---

void HostChannels::metricsTick() {
    RUN_ON(main_);
    // Taken from the core before the edit and moved into the state, so the edit itself only stores
    // it.
    auto metrics = session_.core()->metricsSnapshot();
    core_.edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.sendMetrics = std::move(metrics); });
}

void HostChannels::watchdogTick() {
    RUN_ON(main_);
    const auto& channels = core_.state().channels.channels;
    // Passes whether captured sound is needed at this moment, by the same test as
    // recheckScreenCapturePermission(), so that silence can be told from a capture nobody uses.
    sources_.capture().checkStall(std::any_of(channels.begin(), channels.end(), [](const ChannelState& c) {
        return c.isStreaming && c.source == VelvaneAudioSource::system();
    }));
}

}  // namespace velvane::engine
