#pragma once
// DJEngine: the DJ role. It finds parties on the network, holds the UDP link to one host, asks
// for a channel, keeps its clock in step with the host's, captures this computer's sound and
// streams it, and shows what the host reports back (listeners, reactions, guests, requests).
//
// The engine is a facade over its areas:
//   - DJEngineCore (dj_engine_core.h): queues, clocks, the published state (one plain value,
//     DJEngineState, on the main queue; observers hear which group changed) and the role
//     machine that alone derives the seat's phase and status from the facts the areas report;
//   - DJDiscovery: the party list (and a party's address now, for each connect), hints, the
//     status tick and the network check;
//   - DJLink (net queue): connections, hello and sync timers, the handshake and silence watches;
//   - DJIntake (net queue): every datagram decoded and handed to the area it concerns;
//   - DJConnection: connect, back-off, give-up, retry, leave, and the link's reports;
//   - DJSeatHolder: the host's decisions, the channel controls, and capture (DJCaptureControl);
//   - DJSending: captured frames to the audio queue and the send path;
//   - DJCrowdDesk: listeners, reactions, song requests and moderation.
// dj_engine.cpp makes the areas and hands each the ones it uses; six links are made inside
// the areas themselves: DJLink registers as the core's role mirror, DJConnection for DJLink's
// events and for DJDiscovery's new party lists, and DJSeatHolder attaches its capture to
// DJSending, each in its constructor; at the
// first start, DJDiscovery::wire installs the party discovery's callback and DJSeatHolder::wire
// (DJCaptureControl) the capture devices'.
// Queues: main (injected), net "com.corvant.velvane.dj.net", audio "com.corvant.velvane.dj.audio",
// capture "com.corvant.velvane.dj.capture", probe "com.corvant.velvane.dj.probe" (docs/threads.md).
// Every timer runs on the injected clock; queues come from the injected factory, so tests run
// the whole engine on a VirtualTimeLoop.
//
// Construction starts nothing: no browse, timer, link or capture, no log line. start() does.
// The engine is destroyed on the main queue's thread (or the driving thread of a
// VirtualTimeLoop) while its queues, which outlive it, may still run: the destructor waits for
// the task each of them is running; work still pending then does nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/core/playback_spectrum.h"
#include "dj/role/clock_sync_estimator.h"
#include "dj/role/dj_connection.h"
#include "dj/role/dj_crowd_desk.h"
#include "dj/role/dj_discovery.h"
#include "dj/role/dj_engine_core.h"
#include "dj/role/dj_environment.h"
#include "dj/role/dj_intake.h"
#include "dj/role/dj_link.h"
#include "dj/role/dj_model.h"
#include "dj/role/dj_seat_holder.h"
#include "dj/role/dj_send_snapshot.h"
#include "dj/role/dj_sending.h"
#include "dj/role/guest_network_link.h"
#include "protocol/uuid.h"

namespace velvane::dj {

inline constexpr const char* kDJDisplayNameKey = "velvane.djDisplayName";

class DJEngine {
public:
    explicit DJEngine(DJEnvironment environment);
    ~DJEngine();
    DJEngine(const DJEngine&) = delete;
    DJEngine& operator=(const DJEngine&) = delete;

    // --- Main queue ---
    [[nodiscard]] const DJEngineState& state() const { return core_.state(); }
    void addObserver(DJEngineObserver* observer) { core_.addObserver(observer); }
    void removeObserver(DJEngineObserver* observer) { core_.removeObserver(observer); }

    void start();
    void stop();
    void connect(const DJDiscoveredParty& party, std::int64_t attempt, const std::string& reason) {
        connection_.connect(party, attempt, reason);
    }
    void retry() { connection_.retry(); }
    void leave(bool notifyHost) { connection_.leave(notifyHost); }
    void setDisplayName(std::string name);
    void setGainDb(double gainDb);
    void setConfirmLeave(bool showing);
    void setNowPlayingText(std::string text);

    // Channel controls: each one djControl datagram, sent once.
    void togglePause() { seat_.togglePause(); }
    void commitNowPlaying() { seat_.commitNowPlaying(); }
    void requestChannel(protocol::VelvaneChannel channel) { seat_.requestChannel(channel); }
    void setAcceptingRequests(bool accepting) { seat_.setAcceptingRequests(accepting); }
    // Song requests on the DJ's channel.
    void approveSongRequest(const extras::SongRequestItem& item) { crowd_.approveSongRequest(item); }
    void skipSongRequest(const extras::SongRequestItem& item) { crowd_.skipSongRequest(item); }
    void clearSongRequests() { crowd_.clearSongRequests(); }
    // Crowd moderation.
    void toggleGuestMute(const protocol::DJGuestWire& row) { crowd_.toggleGuestMute(row); }
    void kickGuest(const protocol::Uuid& guestID) { crowd_.kickGuest(guestID); }
    void hardResyncGuest(const protocol::Uuid& guestID) { crowd_.hardResyncGuest(guestID); }
    // At most one request every 10 s of host time; inside the pause nothing is sent.
    void resyncEveryone() { crowd_.resyncEveryone(); }
    // Host time (clock nanoseconds) at which the pause after the last resync-everyone ends;
    // none before the first request and after leaving the seat.
    [[nodiscard]] std::optional<platform::HostNanos> everyoneResyncPauseEndsNs() const {
        return crowd_.everyoneResyncPauseEndsNs();
    }
    // Whether a resync-everyone request would be refused now (its pause still runs).
    [[nodiscard]] bool everyoneResyncPaused() const { return crowd_.everyoneResyncPaused(); }
    // Any thread: host time now on the engine's clock, the one the pause above runs on.
    [[nodiscard]] platform::HostNanos nowNs() const noexcept { return core_.clock().nowNs(); }
    // The page's 0.4 s bubble tick: drops the bubbles whose age reached their duration (the
    // others keep their order) and publishes the crowd group, even when none expired.
    void pruneReactionBubbles() { crowd_.pruneReactionBubbles(); }
    // Capture and tools.
    void startCapture() { seat_.startCapture(); }
    void stopCapture() { seat_.stopCapture(); }
    void restartAudio() { seat_.restartAudio(); }
    void switchToSafeSource() { seat_.switchToSafeSource(); }
    void recheckPermission() { seat_.recheckPermission(); }  // the application became active
    void setDidSendUserToSettings() { seat_.setDidSendUserToSettings(); }
    void copyDiagnostics();
    [[nodiscard]] std::string diagnosticsText() const;
    [[nodiscard]] std::map<std::string, std::int64_t> reactionTotals() const { return crowd_.reactionTotals(); }
    [[nodiscard]] std::vector<protocol::VelvaneReactionCount> reactions(protocol::VelvaneChannel channel) const {
        return crowd_.reactions(channel);
    }

    // Any thread: a connection event for the day log and (posted) the published log.
    void logConnection(network::ConnectionLogStage stage, std::string detail) {
        core_.logConnection(stage, std::move(detail));
    }

    // Any thread: the level and spectrum meter of the sent audio, for the page's level bars
    // (bars() is safe on any thread). The same object for the engine's whole life, fed by the
    // audio queue with every frame sent.
    [[nodiscard]] std::shared_ptr<audio::PlaybackSpectrum> spectrum() const noexcept { return core_.spectrum(); }

    // Net queue: the link's state callback (tests feed events here without a socket), and the
    // connection the engine last made.
    void linkStateChanged(const DJLinkStateEvent& event) { link_.handleLinkState(event); }
    [[nodiscard]] LinkConnectionID currentConnection() const { return link_.currentConnection(); }

    // Inspection for tests and diagnostics (main queue).
    [[nodiscard]] DJSendSnapshot sendSnapshot() const { return core_.gate().read(); }
    [[nodiscard]] const protocol::Uuid& djID() const noexcept { return core_.djID(); }
    [[nodiscard]] bool captureRunning() const { return seat_.capture().running(); }
    [[nodiscard]] bool statusTimerRunning() const { return discovery_.statusTickRunning(); }
    [[nodiscard]] protocol::VelvaneCodec codec() const { return core_.streamFormat().codec; }
    [[nodiscard]] std::int64_t bitrate() const { return core_.streamFormat().bitrate; }
    [[nodiscard]] const ClockSyncEstimator& estimator() const noexcept { return core_.estimator(); }

private:
    DJEngineCore core_;
    // The UDP link. Closed first in the destructor: its receive threads are joined, and its
    // queued events do nothing, before anything they reach goes.
    std::unique_ptr<GuestNetworkLink> udp_;
    DJDiscovery discovery_;
    DJLink link_;
    DJSending sending_;
    DJSeatHolder seat_;
    DJCrowdDesk crowd_;
    DJIntake intake_;
    DJConnection connection_;
    bool didPrepare_ = false;  // main queue
};

}  // namespace velvane::dj
