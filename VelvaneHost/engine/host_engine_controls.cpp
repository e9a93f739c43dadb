// HostEngine: click mode, stream settings, the headphone monitor controls and the sync tools.
// Main queue throughout; device work goes through ClickMode and HeadphoneMonitor, which run
// it on the sources queue.

#include "audio/playback/host_monitor_player.h"
#include "audio/sources/audio_file_probe.h"
#include "engine/click_mode.h"
#include "engine/control_rules.h"
#include "engine/diagnostics_report.h"
#include "engine/engine_timers.h"
#include "engine/headphone_monitor.h"
#include "engine/host_engine.h"

#include <algorithm>

namespace velvane::engine {

// --- Click mode and stream settings ---

void HostEngine::startClick() { clickMode_->startClick(); }

std::uint32_t HostEngine::playEpoch() const { return clickMode_->playEpoch(); }

std::optional<network::HostPlayState> HostEngine::lastPlay() const { return clickMode_->lastPlay(); }

// The clamped value is stored, not the one asked for. The edit comes first because the sync-check
// message below reads the delay back from the published state.
void HostEngine::setBufferDelay(double ms) {
    RUN_ON(main_);
    const double delay = clampedBufferDelayMs(ms);
    edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.bufferDelayMs = delay; });
    publishAudioSnapshot({}, false);
    // The announced beat grid includes the delay.
    if (state().channels.syncCheckRunning) broadcastSyncCheckState();
}

// The encoders are dropped last, when the published state and the audio snapshot already have the
// new codec. setOpusBitrate() keeps the same order.
void HostEngine::setCodec(protocol::VelvaneCodec codec) {
    RUN_ON(main_);
    edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.codec = codec; });
    publishAudioSnapshot({}, false);
    dropOpusEncoders();
}

void HostEngine::setOpusBitrate(double bitsPerSecond) {
    RUN_ON(main_);
    const double bitrate = clampedOpusBitrate(bitsPerSecond);
    edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.opusBitrate = bitrate; });
    publishAudioSnapshot({}, false);
    dropOpusEncoders();
}

protocol::SyncCheckStateWire HostEngine::syncCheckStateWire() const {
    RUN_ON(main_);
    const auto reader = syncCheckStartNsReader();
    // A missing reader counts as a start time of 0, so the message can be built with no sync check
    // running.
    return syncCheckGrid(state().channels.channels, state().channels.bufferDelayMs, reader ? reader() : 0);
}

void HostEngine::broadcastSyncCheckState() {
    RUN_ON(main_);
    // Outside the live phase the call returns before it touches network(), so setBufferDelay() can
    // call it whatever the phase. sendSyncCheckState() keeps the same rule for a single guest.
    if (state().party.partyPhase != HostPartyPhase::live) return;
    network()->broadcast(protocol::VelvaneMessage::SyncCheckState{syncCheckStateWire()}, 2);
}

void HostEngine::sendSyncCheckState(const protocol::Uuid& guest) {
    RUN_ON(main_);
    if (state().party.partyPhase != HostPartyPhase::live) return;
    network()->sendToGuest(protocol::VelvaneMessage::SyncCheckState{syncCheckStateWire()}, guest);
}

bool HostEngine::hasOutdatedGuests() const {
    RUN_ON(main_);
    return engine::hasOutdatedGuests(state().guests.guests);
}

// --- Headphone monitor ---

void HostEngine::selectMonitorChannel(VelvaneChannel channel) {
    RUN_ON(main_);
    edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.monitorChannel = channel; });
    // A reference into the published state, not a copy: it already shows the channel chosen by the
    // edit above.
    const auto& channels = state().channels;
    publishAudioSnapshot({}, channels.hearWhatCrowdHears);
    // A selected channel that is not streaming is only remembered; the player is left as it is.
    if (channels.hearWhatCrowdHears && channels.channels[protocol::rawValue(channel)].isStreaming) startMonitor();
}

std::optional<std::string_view> HostEngine::monitorBlockedReason(VelvaneChannel channel) const {
    RUN_ON(main_);
    return engine::monitorBlockedReason(state().channels, channel);
}

std::optional<VelvaneChannel> HostEngine::monitoredChannel() const {
    RUN_ON(main_);
    return engine::monitoredChannel(state().channels);
}

// False when nothing is monitored, since an empty answer is no other channel. With channel A
// heard, asking about A gives false and about B gives true.
bool HostEngine::isMonitoringOtherChannel(VelvaneChannel channel) const {
    const auto heard = monitoredChannel();
    return heard && *heard != channel;
}

// Switches listening to this channel on or off. A press on channel B while A is heard moves the
// monitor to B and leaves it on; a second press on B turns it off.
void HostEngine::toggleMonitor(VelvaneChannel channel) {
    RUN_ON(main_);
    const auto& channels = state().channels;
    // An active solo rules out the off branch, even for the selected channel: that press clears
    // the solo and goes on listening.
    if (channels.hearWhatCrowdHears && channels.monitorChannel == channel && channels.monitorSoloMask == 0) {
        edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.hearWhatCrowdHears = false; });
        publishAudioSnapshot({}, false);
        monitor_->stop();
        return;
    }
    // Checked before the first edit, so a refused press leaves the solo and the selected channel
    // as they were.
    if (monitorBlockedReason(channel)) return;
    // Copied now because channels refers to live state. When the monitor was already on,
    // selectMonitorChannel() has done the publishing and any start, and the rest is skipped.
    const bool wasOn = channels.hearWhatCrowdHears;
    edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.monitorSoloMask = 0; });
    selectMonitorChannel(channel);
    if (wasOn) return;
    // The flag has to be set before startMonitor(), which returns at once while it is false.
    edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.hearWhatCrowdHears = true; });
    publishAudioSnapshot({}, true);
    startMonitor();
}

bool HostEngine::isMonitorMuted(VelvaneChannel channel) const {
    RUN_ON(main_);
    return engine::isMonitorMuted(state().channels, channel);
}

void HostEngine::toggleMonitorMute(VelvaneChannel channel) {
    RUN_ON(main_);
    // Exclusive-or flips this channel's bit and leaves the others. A mute can be set while the
    // monitor is off; it stays in the mask until flipped back or cleared by a solo.
    edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.monitorMuteMask ^= engine::channelBit(channel); });
    publishAudioSnapshot({}, state().channels.hearWhatCrowdHears);
}

bool HostEngine::isMonitorSoloed(VelvaneChannel channel) const {
    RUN_ON(main_);
    return engine::isMonitorSoloed(state().channels, channel);
}

// The mask is assigned, not added to, so soloing one channel replaces the solo of another.
// Removing a solo leaves the monitor on or off as it was, with the last selected channel still
// selected.
void HostEngine::toggleMonitorSolo(VelvaneChannel channel) {
    RUN_ON(main_);
    if (isMonitorSoloed(channel)) {
        edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.monitorSoloMask = 0; });
    } else {
        if (monitorBlockedReason(channel)) return;
        // Both masks change in one edit, so observers never see the channel soloed and still muted
        // by its old bit. For a channel bit of 0b010, a mute mask of 0b110 becomes 0b100. The cast
        // is there because ~ widens its operand to int.
        edit(StateGroup::channels, [&](HostPublishedState& s) {
            s.channels.monitorSoloMask = engine::channelBit(channel);
            s.channels.monitorMuteMask &= static_cast<std::uint8_t>(~engine::channelBit(channel));
        });
        selectMonitorChannel(channel);
        if (!state().channels.hearWhatCrowdHears) {
            edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.hearWhatCrowdHears = true; });
            publishAudioSnapshot({}, true);
            startMonitor();
        }
    }
    // Needed for the branch that clears the solo, which has published nothing up to here.
    publishAudioSnapshot({}, state().channels.hearWhatCrowdHears);
}

bool HostEngine::monitorInUse() const {
    RUN_ON(main_);
    return engine::monitorInUse(state().channels);
}

// Looks in three places in turn: the monitor player if this channel is the one heard, the
// channel's own spectrum, then a new empty one. The result is therefore never null and callers can
// draw it without a check.
std::shared_ptr<audio::PlaybackSpectrum> HostEngine::spectrum(VelvaneChannel channel) const {
    RUN_ON(main_);
    const auto& channels = state().channels;
    // A solo decides alone what is heard: with A selected and B soloed, B gets the player's
    // spectrum and A falls through to its own.
    const bool heard = channels.monitorSoloMask != 0 ? (channels.monitorSoloMask & engine::channelBit(channel)) != 0
                                                     : channels.monitorChannel == channel;
    if (channels.hearWhatCrowdHears && heard) {
        // The returned pointer shares ownership of the whole player while pointing at its
        // spectrum, so the spectrum stays valid as long as the caller holds it.
        if (auto player = monitorPlayer()) return {player, &player->spectrum()};
    }
    if (auto fed = channelSpectrum(channel)) return fed;
    return std::make_shared<audio::PlaybackSpectrum>();
}

// Turns the monitor off when the channel it follows can no longer be heard. Nothing happens while
// the channel is not blocked, or when it is neither the one heard nor the one selected.
void HostEngine::monitorAutoOff(VelvaneChannel channel) {
    RUN_ON(main_);
    if (!monitorBlockedReason(channel)) return;
    // With nothing monitored the first comparison is true, as an empty optional differs from any
    // channel, and the selected channel alone decides.
    if (monitoredChannel() != channel && state().channels.monitorChannel != channel) return;
    edit(StateGroup::channels, [](HostPublishedState& s) {
        s.channels.monitorSoloMask = 0;
        s.channels.hearWhatCrowdHears = false;
    });
    publishAudioSnapshot({}, false);
    monitor_->stop();
}

void HostEngine::startMonitor() {
    RUN_ON(main_);
    // Lets callers such as recalculateHeadphoneDelay() ask for a start without checking the switch
    // first.
    if (!state().channels.hearWhatCrowdHears) return;
    monitor_->start();
}

// Stops the player but leaves hearWhatCrowdHears set, unlike toggleMonitor() and monitorAutoOff(),
// which clear it as well.
void HostEngine::stopMonitorPlayer() {
    RUN_ON(main_);
    monitor_->stop();
}

std::shared_ptr<audio::HostMonitorPlayer> HostEngine::monitorPlayer() const { return monitor_->player(); }

// --- Sync tools ---

bool HostEngine::performSyncTool(SyncToolsAction action, std::optional<VelvaneChannel> channel) {
    RUN_ON(main_);
    switch (action) {
    case SyncToolsAction::resyncMyself: resyncMyself(); return false;
    case SyncToolsAction::recalculateDelay: recalculateHeadphoneDelay(); return false;
    case SyncToolsAction::reconnect: republishBonjour(); return false;
    case SyncToolsAction::restartAudio: restartAudio(); return false;
    case SyncToolsAction::resyncEveryone:
        // A refusal (within 10 s of the last) is the panel's to show, not the tool's.
        (void)resyncEveryone(
            resyncEveryoneTarget(channel, state().party.focusedChannel, state().channels.monitorChannel),
            env_.wallClock.now());
        return false;
    case SyncToolsAction::switchToSafeSource: switchToSafeSource(); return false;
    case SyncToolsAction::copyDiagnostics: copyDiagnostics(); return true;
    }
    return false;
}

// The log line records the delay in the published state at that moment; the resync itself does not
// ask for a new measurement, which is recalculateHeadphoneDelay()'s work.
void HostEngine::resyncMyself() {
    RUN_ON(main_);
    monitor_->resync();
    publishAudioSnapshot({}, state().channels.hearWhatCrowdHears);
    appendConnectionLog(network::ConnectionLogStage::retry,
                        "listener resync delay_ms=" + fixedOneDecimal(state().party.listenerDelayMs));
}

void HostEngine::recalculateHeadphoneDelay() {
    RUN_ON(main_);
    // With the monitor switched off this does nothing, and recalculate() is still called.
    startMonitor();
    monitor_->recalculate();
}

void HostEngine::republishBonjour() {
    RUN_ON(main_);
    if (state().party.partyPhase != HostPartyPhase::live) return;
    network()->republishBonjour();
    appendConnectionLog(network::ConnectionLogStage::retry,
                        "re-publish Bonjour name=\"" + state().party.advertisedName + "\"");
    // The old hint goes before the status is refreshed, so clearing it cannot wipe out anything
    // the refresh writes.
    edit(StateGroup::status, [](HostPublishedState& s) { s.status.connectionHint.clear(); });
    refreshNetworkStatus();
}

void HostEngine::restartAudio() {
    RUN_ON(main_);
    (void)restartCapture();
    // The monitor is started before it is resynced, and only if the host has it on: restarting
    // audio does not switch the headphones on.
    if (state().channels.hearWhatCrowdHears) {
        startMonitor();
        monitor_->resync();
    }
    appendConnectionLog(network::ConnectionLogStage::retry, "restart audio");
}

// Works in two steps, as the file is tried before any channel changes. The probe runs on the
// sources queue and finishSafeSourceSwitch() then either switches the targets or reports the
// failure.
void HostEngine::switchToSafeSource() {
    RUN_ON(main_);
    const auto safe = safeSource();
    if (!safe) return;
    // Fixed before the probe: opening another channel's page while the file is being read does not
    // change which channels switch.
    auto targets = safeSourceTargets(state().channels, state().party.focusedChannel);
    std::optional<std::filesystem::path> file;
    if (safe->isTestTrack()) {
        // A test track is known by its id, so its path is looked up in the published list. An id
        // no longer listed leaves file empty.
        for (const auto& track : state().party.testTracks) {
            if (track.id == safe->trackID()) file = track.path;
        }
    } else {
        file = state().party.chosenFileURL;
    }
    // With no path or no decoder there is nothing to probe, and the switch goes ahead at once with
    // no failure to report.
    if (!file || !env_.fileDecoder) {
        finishSafeSourceSwitch(*safe, targets, std::nullopt);
        return;
    }
    // Opening a file can wait on the disk: on the sources queue.
    queues_.sources.post([decoder = env_.fileDecoder, path = *file, weak = weak_from_this(), &main = main_, safe = *safe,
                          targets = std::move(targets)] {
        const auto probed = audio::probeAudioFile(*decoder, path);
        std::optional<std::string> failure;
        if (!probed) failure = probed.error().message;
        // The engine is locked here and not on the sources queue: a lock there could end up as the
        // last owner and run the destructor off the main queue.
        main.post([weak, safe, targets, failure] {
            if (auto engine = weak.lock()) engine->finishSafeSourceSwitch(safe, targets, failure);
        });
    });
}

// An empty failure means go ahead. Otherwise the same sentence goes to both the status and
// lastError, ending in the probe's message, and the return comes before any channel is touched.
void HostEngine::finishSafeSourceSwitch(const protocol::VelvaneAudioSource& safe,
                                        const std::vector<VelvaneChannel>& targets,
                                        const std::optional<std::string>& failure) {
    RUN_ON(main_);
    const auto words = channelWords(targets);
    if (failure) {
        // Nothing switches: the channels keep what they played and none shows the safe source
        // as streaming.
        const auto text = "Safe source " + safe.title() + " could not start on " + words + ": " + *failure;
        edit(StateGroup::status, [&](HostPublishedState& s) {
            s.status.status = text;
            s.status.lastError = text;
        });
        appendConnectionLog(network::ConnectionLogStage::error,
                            "safe source failed " + safe.title() + " channels=" + words + " error=" + *failure);
        return;
    }
    // The targets are switched one after another through chooseSource(), the probe having been
    // made once for them all.
    for (auto channel : targets) chooseSource(safe, channel);
    appendConnectionLog(network::ConnectionLogStage::retry, "safe source " + safe.title() + " channels=" + words);
}

// Put together on the main queue, where the published state is edited, so the channels, delay and
// connection log in one report belong to the same moment.
std::string HostEngine::diagnosticsText() const {
    RUN_ON(main_);
    const auto& s = state();
    DiagnosticsParts parts;
    parts.partyLog = partyLogExportText();
    parts.listenerDelay =
        listenerDelayText(s.party.listenerDelayMs, s.party.listenerDelayRoute, s.party.listenerDelayMeasuredAt);
    parts.channels = s.channels.channels;
    parts.sync = overallSyncQuality();
    parts.drifting = driftingGuests().size();
    parts.connectionLog = s.logs.connectionLog.text();
    return diagnosticsReport(parts);
}

void HostEngine::copyDiagnostics() {
    RUN_ON(main_);
    // The text is built only when the environment supplies a clipboard; without one the call does
    // nothing.
    if (env_.clipboard) env_.clipboard->setText(diagnosticsText());
}

}  // namespace velvane::engine
