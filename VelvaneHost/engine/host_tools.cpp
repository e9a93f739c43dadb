/*
 * Carries out the host's repair actions, builds the diagnostics and party log texts, and keeps the
 * published network status current. An action enters through performSyncTool, which picks the
 * method; that method reads core_.state() and publishes what changed through core_.edit or asks
 * the channels, headphones, monitor or guests to act. The state is read and edited on the main
 * queue. Only the check of a fallback file leaves it: that runs on the sources queue and posts its
 * result back to main. Sound stops and metrics ticks arrive as callbacks, through the
 * registrations made in the constructor.
 */
#include "engine/host_tools.h"

#include "audio/sources/audio_file_probe.h"
#include "engine/click_mode.h"
#include "engine/control_rules.h"
#include "engine/diagnostics_report.h"
#include "engine/engine_core.h"
#include "engine/engine_timers.h"
#include "engine/headphone_monitor.h"
#include "engine/host_channels.h"
#include "engine/host_guests.h"
#include "engine/host_monitor.h"
#include "engine/party_session.h"
#include "engine/test_track_registry.h"
#include "extras/party_log_export.h"

#include <algorithm>
#include <filesystem>

namespace velvane::engine {

HostTools::HostTools(EngineCore& core, Parts parts)
    : core_(core),
      main_(core.mainQueue()),
      session_(parts.session),
      click_(parts.click),
      headphones_(parts.headphones),
      monitor_(parts.monitor),
      channels_(parts.channels),
      guests_(parts.guests) {
    // Registration comes after the initializer list, so a callback from the session or the timers
    // finds these references already bound.
    session_.addHooks(*this);
    parts.timers.add(*this);
}

// --- Sync tools ---

bool HostTools::performSyncTool(SyncToolsAction action, std::optional<VelvaneChannel> channel) {
    // The result tells which tool was asked for, not whether it worked: copyDiagnostics gives
    // true, and the others give false even when they return early.
    RUN_ON(main_);
    const auto& state = core_.state();
    switch (action) {
        case SyncToolsAction::resyncMyself: resyncMyself(); return false;
        case SyncToolsAction::recalculateDelay: monitor_.recalculateHeadphoneDelay(); return false;
        case SyncToolsAction::reconnect: republishBonjour(); return false;
        case SyncToolsAction::restartAudio: restartAudio(); return false;
        case SyncToolsAction::resyncEveryone:
            // A refusal (within 10 s of the last) is the panel's to show, not the tool's.
            (void)guests_.resyncEveryone(
                resyncEveryoneTarget(channel, state.party.focusedChannel, state.channels.monitorChannel));
            return false;
        case SyncToolsAction::switchToSafeSource: switchToSafeSource(); return false;
        case SyncToolsAction::copyDiagnostics: copyDiagnostics(); return true;
    }
    // Each case above returns, so only a value that no case names gets here.
    return false;
}

void HostTools::resyncMyself() {
    RUN_ON(main_);
    headphones_.resync();
    // The crowd-listening flag is passed on just as the state holds it.
    channels_.publishAudioSnapshot({}, core_.state().channels.hearWhatCrowdHears);
    core_.appendConnectionLog(network::ConnectionLogStage::retry,
                              "listener resync delay_ms=" + fixedOneDecimal(core_.state().party.listenerDelayMs));
}

void HostTools::republishBonjour() {
    RUN_ON(main_);
    // Outside the live phase nothing happens: no log line is written and the connection hint
    // stays. The test also stands ahead of the use of session_.core().
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    session_.core()->republishBonjour();
    core_.appendConnectionLog(network::ConnectionLogStage::retry,
                              "re-publish Bonjour name=\"" + core_.state().party.advertisedName + "\"");
    core_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.connectionHint.clear(); });
    refreshNetworkStatus();
}

void HostTools::restartAudio() {
    RUN_ON(main_);
    const auto& channels = core_.state().channels.channels;
    // Worked out once, before anything restarts, because it both picks the branch and words the
    // log line at the end. A channel counts only if it is streaming and its source is the system
    // audio: with one channel streaming a file and another set to system audio but stopped, this
    // is false and the alert is shown.
    const bool capturing = std::any_of(channels.begin(), channels.end(), [](const ChannelState& c) {
        return c.isStreaming && c.source == protocol::VelvaneAudioSource::system();
    });
    // With no channel on this computer's audio there is no capture to restart (starting one
    // would record for nobody): say so instead.
    if (capturing) {
        (void)channels_.restartCapture(CaptureRestart::requested);
    } else {
        core_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.captureAlert = kNothingToRestartAlert; });
    }
    // This does not depend on the capture branch: a host who listens along gets the monitor
    // started and the headphones resynced even when there was no capture to restart.
    if (core_.state().channels.hearWhatCrowdHears) {
        monitor_.startMonitor();
        headphones_.resync();
    }
    core_.appendConnectionLog(network::ConnectionLogStage::retry,
                              capturing ? "restart audio" : "restart audio: no channel plays this computer's audio");
}

// The order is the preference: a test track first, then the chosen file if it is still on disk. An
// empty result makes switchToSafeSource return without changing or logging anything.
std::optional<protocol::VelvaneAudioSource> HostTools::safeSource() const {
    const auto& party = core_.state().party;
    if (auto first = firstTestTrackSource(existingTestTracks(party.testTracks))) return first;
    const auto& chosen = party.chosenFileURL;
    // With an error code, exists() reports a failed lookup as false instead of throwing, so a path
    // that cannot be checked counts as absent.
    std::error_code error;
    if (chosen && std::filesystem::exists(*chosen, error)) return protocol::VelvaneAudioSource::chosenFile();
    return std::nullopt;
}

void HostTools::switchToSafeSource() {
    RUN_ON(main_);
    const auto safe = safeSource();
    if (!safe) return;
    const auto& state = core_.state();
    // The targets are fixed here and travel with the job, so a change of focus while the file is
    // being probed does not redirect the switch.
    auto targets = safeSourceTargets(state.channels, state.party.focusedChannel);
    std::optional<std::filesystem::path> file;
    if (safe->isTestTrack()) {
        for (const auto& track : state.party.testTracks) {
            if (track.id == safe->trackID()) file = track.path;
        }
    } else {
        file = state.party.chosenFileURL;
    }
    const auto& decoder = core_.environment().fileDecoder;
    // Without a path or a decoder no probe can run, so the switch goes ahead at once, still on
    // main, with no failure to report.
    if (!file || !decoder) {
        finishSafeSourceSwitch(*safe, targets, std::nullopt);
        return;
    }
    // Opening a file can wait on the disk: on the sources queue.
    core_.queues().sources.post(
        [decoder, path = *file, weak = core_.weakTo(*this), &main = main_, safe = *safe, targets = std::move(targets)] {
            // This job works on its own copies and does not touch the tools object. The weak
            // handle is locked only back on main, so if the tools are gone by then the result is
            // dropped. The main queue is held by reference and must outlive the job.
            const auto probed = audio::probeAudioFile(*decoder, path);
            std::optional<std::string> failure;
            if (!probed) failure = probed.error().message;
            main.post([weak, safe, targets, failure] {
                if (auto tools = weak.lock()) tools->finishSafeSourceSwitch(safe, targets, failure);
            });
        });
}

// Reached directly when there was nothing to probe, or from the sources queue's post after a
// probe. An empty failure means go ahead; a set one is the probe's message, and then no target is
// touched.
void HostTools::finishSafeSourceSwitch(const protocol::VelvaneAudioSource& safe,
                                       const std::vector<VelvaneChannel>& targets,
                                       const std::optional<std::string>& failure) {
    RUN_ON(main_);
    const auto words = channelWords(targets);
    if (failure) {
        // Nothing switches: the channels keep what they played and none shows the safe source
        // as streaming.
        const auto text = "Safe source " + safe.title() + " could not start on " + words + ": " + *failure;
        core_.edit(StateGroup::status, [&](HostPublishedState& s) {
            s.status.status = text;
            s.status.lastError = text;
        });
        core_.appendConnectionLog(network::ConnectionLogStage::error,
                                  "safe source failed " + safe.title() + " channels=" + words + " error=" + *failure);
        return;
    }
    for (auto channel : targets) channels_.chooseSource(safe, channel);
    core_.appendConnectionLog(network::ConnectionLogStage::retry, "safe source " + safe.title() + " channels=" + words);
}

std::string HostTools::diagnosticsText() const {
    RUN_ON(main_);
    const auto& s = core_.state();
    DiagnosticsParts parts;
    parts.partyLog = partyLogExportText();
    parts.listenerDelay =
        listenerDelayText(s.party.listenerDelayMs, s.party.listenerDelayRoute, s.party.listenerDelayMeasuredAt);
    parts.channels = s.channels.channels;
    parts.send = s.channels.sendMetrics;
    parts.sync = guests_.overallSyncQuality();
    // Only the number of drifting guests goes into the report, not who they are.
    parts.drifting = guests_.driftingGuests().size();
    parts.connectionLog = s.logs.connectionLog.text();
    return diagnosticsReport(parts);
}

void HostTools::copyDiagnostics() {
    RUN_ON(main_);
    // The clipboard is optional. The text is built inside the condition, so without one the report
    // is not assembled at all.
    if (const auto& clipboard = core_.environment().clipboard) clipboard->setText(diagnosticsText());
}

std::string HostTools::partyLogExportText() const {
    RUN_ON(main_);
    const auto& state = core_.state();
    const auto& party = state.party;
    // The advertised name wins because it can differ from the party's own: with partyName "Roof"
    // and advertisedName "Roof 2" the export is headed by "Roof 2". The party name serves only
    // while the advertised one is empty.
    const auto& name = party.advertisedName.empty() ? party.partyName : party.advertisedName;
    return extras::partyLogExportText(name, party.partyStartedAt, state.logs.partyEvents,
                                      core_.environment().wallClock.now());
}

void HostTools::refreshNetworkStatus() {
    RUN_ON(main_);
    // Each of the environment's lookups may be unset. With none of them there is no address and no
    // Wi-Fi reading, and the link counts as Wi-Fi.
    const auto& env = core_.environment();
    network::NetworkLinkDisplay display;
    display.localIPv4 = env.localIPv4 ? env.localIPv4() : std::nullopt;
    const auto wifi = env.wifiStatus ? env.wifiStatus() : std::nullopt;
    display.link = env.linkKind ? env.linkKind(display.localIPv4) : network::LinkKind::wifi;
    // A link of unknown kind on a machine with Wi-Fi (no address yet, say) is its Wi-Fi.
    if (display.link == network::LinkKind::unknown && wifi) display.link = network::LinkKind::wifi;
    // The Wi-Fi's name and signal say nothing of another link (a wired address beside an
    // idle Wi-Fi): that link is graded without them.
    const bool onWiFi = display.link == network::LinkKind::wifi;
    // For example, an unknown link with a Wi-Fi reading of -60 has just become Wi-Fi, so -60 is
    // graded; a wired link beside the same Wi-Fi is graded with no value.
    const auto grade = gradeLink(onWiFi && wifi ? std::optional<int>(wifi->rssiDbm) : std::nullopt);
    display.ssid = onWiFi ? shownNetworkName(wifi ? wifi->ssid : std::nullopt) : std::nullopt;
    display.quality = grade.quality;
    display.rssi = grade.rssi;
    // The display is completed first and moved in with one edit, so the address, link and grade
    // are published together.
    core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.networkStatus = std::move(display); });
}

// --- Click mode ---

void HostTools::soundStopping(SoundStop) {
    RUN_ON(main_);
    // The kind of stop is ignored; the click is stopped only if the state says it is playing.
    if (core_.state().party.isPlaying) stopClick();
}

void HostTools::startClick() { click_.startClick(); }
void HostTools::stopClick() { click_.stopClick(); }
std::uint32_t HostTools::playEpoch() const { return click_.playEpoch(); }
std::optional<network::HostPlayState> HostTools::lastPlay() const { return click_.lastPlay(); }

// --- The timers ---

void HostTools::metricsTick() {
    RUN_ON(main_);
    // There is no phase check here, so the status is refreshed in setup as well as while live.
    refreshNetworkStatus();
    // In setup nothing reports the DNS-SD daemon's coming and going: it is asked here.
    session_.refreshDiscovery();
}

}  // namespace velvane::engine
