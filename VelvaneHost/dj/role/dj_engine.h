#pragma once
// DJEngine: the DJ role. It finds parties on the network, holds the UDP link to one host, asks
// for a channel, keeps its clock in step with the host's, captures this computer's sound and
// streams it, and shows what the host reports back (listeners, reactions, guests, requests).
//
// Published state is one plain value (DJEngineState) owned by the main queue; observers hear
// which group changed. Below the facade each concern has its own queue:
//   - main queue (injected): the published state, user operations, party list, back-off and
//     retry, the 2 s status tick, capture control, the connection log copy;
//   - net queue "com.corvant.velvane.dj.net" (user-initiated): the link's callbacks, message
//     intake and sync arithmetic, the 0.5 s hello and 1 s sync timers, the 2 s handshake
//     timeout, the watch on a host that stopped answering (3 s after its last datagram) or
//     answers under a new session (it restarted on the same port: taken on the second ack
//     under that session, a hello sent at once after the first);
//   - audio queue "com.corvant.velvane.dj.audio" (user-interactive): DJSendPath, one step per
//     captured frame;
//   - capture queue "com.corvant.velvane.dj.capture" (user-initiated): blocking capture
//     starts and permission probes, and every start and stop of the safe source (its start
//     reads the file), whose outcomes go back to the main queue;
//   - probe queue "com.corvant.velvane.dj.probe" (utility): the Wi-Fi and interface queries of
//     the network check (they may take a system call round trip each), whose reading goes
//     back to the main queue; one query at a time, later requests folded into one.
// Every timer runs on the injected clock; queues come from the injected factory, so tests
// run the whole engine on a VirtualTimeLoop. The send snapshot (DJSendGate) and the clock
// estimator carry their own locks; nothing else is shared between queues.
//
// Construction starts nothing: no browse, timer, link or capture, no log line. start() does.
// The engine must be destroyed on the main queue's thread after its queues stopped running
// tasks (or on the driving thread of a VirtualTimeLoop); pending work then does nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/core/playback_spectrum.h"
#include "dj/role/clock_sync_estimator.h"
#include "dj/role/dj_capture_control.h"
#include "dj/role/dj_environment.h"
#include "dj/role/dj_frame_hop.h"
#include "dj/role/dj_model.h"
#include "dj/role/dj_role_machine.h"
#include "dj/role/dj_send_path.h"
#include "dj/role/dj_send_snapshot.h"
#include "dj/role/guest_network_link.h"
#include "platform/sequence_checker.h"
#include "platform/status.h"
#include "platform/task_queue.h"
#include "protocol/dj_decision.h"
#include "protocol/uuid.h"
#include "protocol/velvane_message.h"

namespace velvane::dj {

inline constexpr const char* kDJNetQueueLabel = "com.corvant.velvane.dj.net";
inline constexpr const char* kDJAudioQueueLabel = "com.corvant.velvane.dj.audio";
inline constexpr const char* kDJCaptureQueueLabel = "com.corvant.velvane.dj.capture";
inline constexpr const char* kDJProbeQueueLabel = "com.corvant.velvane.dj.probe";
inline constexpr const char* kDJDisplayNameKey = "velvane.djDisplayName";
// A host that answered before and then sends nothing for this long is gone (three of its
// once-a-second answers in a row missing): the watch fires this long after its last datagram.
inline constexpr std::chrono::nanoseconds kDJHostSilence = std::chrono::seconds(3);
// At most one hello a second checks a session the host's acks only claim (see hostSession_).
inline constexpr std::chrono::nanoseconds kDJSessionProbeInterval = std::chrono::seconds(1);

class DJEngine : private DJCaptureObserver {
public:
    explicit DJEngine(DJEnvironment environment);
    ~DJEngine() override;
    DJEngine(const DJEngine&) = delete;
    DJEngine& operator=(const DJEngine&) = delete;

    // --- Main queue ---
    [[nodiscard]] const DJEngineState& state() const;
    void addObserver(DJEngineObserver* observer);
    void removeObserver(DJEngineObserver* observer);

    void start();
    void stop();
    void connect(const DJDiscoveredParty& party, std::int64_t attempt, const std::string& reason);
    void retry();
    void leave(bool notifyHost);
    void setDisplayName(std::string name);
    void setGainDb(double gainDb);
    void setConfirmLeave(bool showing);
    void setNowPlayingText(std::string text);

    // Channel controls: each one djControl datagram, sent once.
    void togglePause();
    void commitNowPlaying();
    void requestChannel(protocol::VelvaneChannel channel);
    void setAcceptingRequests(bool accepting);
    // Song requests on the DJ's channel.
    void approveSongRequest(const extras::SongRequestItem& item);
    void skipSongRequest(const extras::SongRequestItem& item);
    void clearSongRequests();
    // Crowd moderation.
    void toggleGuestMute(const protocol::DJGuestWire& row);
    void kickGuest(const protocol::Uuid& guestID);
    void hardResyncGuest(const protocol::Uuid& guestID);
    // At most one request every 10 s of host time (monotonic: a change of the date neither
    // shortens nor stretches the pause); inside the pause nothing is sent.
    void resyncEveryone();
    // Host time (clock nanoseconds) at which the pause after the last resync-everyone ends;
    // none before the first request and after leaving the seat.
    [[nodiscard]] std::optional<platform::HostNanos> everyoneResyncPauseEndsNs() const;
    // Whether a resync-everyone request would be refused now (its pause still runs).
    [[nodiscard]] bool everyoneResyncPaused() const;
    // Any thread: host time now on the engine's clock, the one the pause above runs on.
    [[nodiscard]] platform::HostNanos nowNs() const noexcept { return clock_.nowNs(); }
    // The page's 0.4 s bubble tick: drops the bubbles whose age reached their duration (the
    // others keep their order) and publishes the crowd group, even when none expired.
    void pruneReactionBubbles();
    // Capture and tools.
    void startCapture();
    void stopCapture();
    void restartAudio();
    void switchToSafeSource();
    void recheckPermission();  // the application became active
    void setDidSendUserToSettings();
    void copyDiagnostics();
    [[nodiscard]] std::string diagnosticsText() const;
    [[nodiscard]] std::map<std::string, std::int64_t> reactionTotals() const;
    [[nodiscard]] std::vector<protocol::VelvaneReactionCount> reactions(protocol::VelvaneChannel channel) const;

    // Any thread: a connection event for the day log and (posted) the published log.
    void logConnection(network::ConnectionLogStage stage, std::string detail);

    // Any thread: the level and spectrum meter of the sent audio, for the page's level bars
    // (bars() is safe on any thread). The same object for the engine's whole life, fed by the
    // audio queue with every frame sent.
    [[nodiscard]] std::shared_ptr<audio::PlaybackSpectrum> spectrum() const noexcept { return spectrum_; }

    // Net queue: the link's state callback (tests feed events here without a socket), and the
    // connection the engine last made.
    void linkStateChanged(const DJLinkStateEvent& event) { handleLinkState(event); }
    [[nodiscard]] LinkConnectionID currentConnection() const;

    // Inspection for tests and diagnostics (main queue).
    [[nodiscard]] DJSendSnapshot sendSnapshot() const { return gate_.read(); }
    [[nodiscard]] const protocol::Uuid& djID() const noexcept { return djID_; }
    [[nodiscard]] bool captureRunning() const;
    [[nodiscard]] bool statusTimerRunning() const;
    [[nodiscard]] protocol::VelvaneCodec codec() const;
    [[nodiscard]] std::int64_t bitrate() const;
    [[nodiscard]] const ClockSyncEstimator& estimator() const noexcept { return estimator_; }

private:
    // Main queue.
    void changed(DJStateGroup group);
    // Publishes what the role machine derives now; observers hear the role group when it
    // differs, or always when other fields of the group changed too.
    void publishRole(bool groupChanged = false);
    void refreshSendSnapshot();
    void publishParties(std::vector<DJDiscoveredParty> parties);
    void beginBrowsing();
    void statusTick();
    void checkNetwork(bool preferRSSI);
    void applyNetworkReading(bool preferRSSI, const DJNetworkReading& reading);
    void updateBrowseHint();
    [[nodiscard]] std::string networkHint() const;
    void retryAfterFailure(const std::string& reason);
    void linkBecameReady(std::optional<std::string> hostIPv4);
    void linkFailed(const std::string& description);
    // The host stopped answering, or answers under a new session: the seat is gone. The link
    // goes and the usual reconnect asks again. reason is the retry's, lastError the page's.
    void hostLost(const std::string& reason, std::string_view lastError);
    void dropSeatAndRetry(const std::string& reason);
    void handshakeTimedOutOnMain();
    void applyHelloAck();
    void applyRTT(std::uint64_t rttNs);
    void updatePacketLoss(std::uint32_t sent, std::uint32_t got);
    void applyChannelInfo(const protocol::DJChannelInfoWire& info);
    void applyCrowdSnapshot(const protocol::VelvaneCrowdSnapshot& snapshot);
    void addReactionBubbles(const std::vector<protocol::VelvaneReactionCount>& items);
    void handleDecision(protocol::DJDecisionStatus status, std::optional<protocol::VelvaneChannel> channel,
                        std::optional<protocol::DJDecisionReason> reason,
                        std::optional<protocol::VelvaneStreamConfig> config);
    void applyChannelsLive(std::uint8_t liveMask, std::uint8_t acceptingMask);
    void applyStreamConfig(const protocol::VelvaneStreamConfig& config);
    void applySongRequest(const protocol::SongRequestWire& record);
    void resolveSongRequest(const extras::SongRequestItem& item, std::uint8_t action);
    void sendControl(protocol::DJControlKind kind, std::uint8_t channel, std::uint8_t flag, std::string text);
    // A seat granted ("approved" or "reassigned" in the log) whose capture starts now.
    void beginSeat(std::optional<protocol::VelvaneChannel> channel,
                   const std::optional<protocol::VelvaneStreamConfig>& config, const char* verb);
    void endSeat(bool kicked, std::optional<protocol::DJDecisionReason> reason);
    void markLiveAfterSend();
    // Stops every capture for good without publishing (the caller publishes the new role).
    void haltCapture();
    // DJCaptureObserver (main queue): capture outcomes become the role's facts.
    void captureOutcome(DJCaptureOutcome outcome, const std::optional<std::string>& error) override;
    void captureAccessChanged() override;
    void captureLog(network::ConnectionLogStage stage, std::string detail) override;
    void captureRunReset() override;
    void sendMessage(const protocol::VelvaneMessage& message);
    void mirrorToNet();
    void postToMain(std::function<void()> fn);
    // Net queue: runs fn on main only while the session it was posted in is still current.
    void postToSession(std::function<void()> fn);

    // Net queue.
    void handleLinkState(const DJLinkStateEvent& event);
    void handleDatagram(std::span<const std::uint8_t> bytes, LinkConnectionID connection);
    void sendHello();
    void startHelloTimer();
    void startSyncTimer();
    void syncTick();
    void handleSyncReply(const protocol::VelvaneMessage::SyncReply& reply);
    void armHandshakeTimeout(std::int64_t attempt, LinkConnectionID connection);
    void handshakeTimedOut(std::int64_t attempt, std::uint64_t generation);
    void handleHelloAck(const protocol::VelvaneMessage::DJHelloAck& ack);
    // A hello at once, unless one went out within kDJSessionProbeInterval: whoever answers
    // tells which session serves this address now.
    void probeHostSession();
    // The watch on the host's silence: fires when kDJHostSilence has passed since the host's
    // last datagram (armed by a datagram when none is armed, and moved on when it fires early).
    void armSilenceWatch(std::chrono::nanoseconds after);
    void stopSilenceWatch();
    void silenceWatchFired(std::uint64_t generation);
    // The connection's host-side state starts afresh (a connect, a leave, a lost host).
    void forgetHost();

    // Audio queue (any thread posts here).
    void forwardFrame(std::span<const std::uint8_t> frame, std::uint64_t captureNs);
    void sendFrameOnAudio(std::span<const std::uint8_t> frame, std::uint64_t captureNs);

    DJEnvironment env_;
    platform::TaskQueue& main_;
    platform::TaskQueue& net_;
    platform::TaskQueue& audio_;
    platform::TaskQueue& captureQueue_;
    platform::TaskQueue& probeQueue_;
    const std::shared_ptr<DJNetworkProbe> networkProbe_;  // used on the probe queue only
    const platform::HostClock& clock_;
    const platform::WallClock& wall_;
    const protocol::Uuid djID_;

    // Shared between queues through their own locks.
    ClockSyncEstimator estimator_;
    DJSendGate gate_;
    const std::shared_ptr<audio::PlaybackSpectrum> spectrum_;

    // Main queue.
    DJEngineState state_ VELVANE_GUARDED_BY(main_);
    // Alone decides the published phase, status, retry caption, link flag and channel.
    DJRoleMachine role_ VELVANE_GUARDED_BY(main_);
    std::vector<DJEngineObserver*> observers_ VELVANE_GUARDED_BY(main_);
    std::optional<platform::HostNanos> everyoneResyncPauseEndsNs_ VELVANE_GUARDED_BY(main_);
    bool didPrepare_ VELVANE_GUARDED_BY(main_) = false;
    std::optional<DJDiscoveredParty> pendingParty_ VELVANE_GUARDED_BY(main_);
    std::uint64_t retryGeneration_ VELVANE_GUARDED_BY(main_) = 0;
    // The host acknowledged this attempt's hello: it was reached, so a failure after it
    // begins a new run of attempts (at most kMaxConnectAttempts in a row without success).
    bool helloAcknowledged_ VELVANE_GUARDED_BY(main_) = false;
    // Every connect and every leave begins a new session; what the net queue learnt in an
    // earlier one (a decision read just before the user left) is not applied.
    std::uint64_t session_ VELVANE_GUARDED_BY(main_) = 0;
    std::vector<std::string> lastBrowseNames_ VELVANE_GUARDED_BY(main_);
    platform::WallTime browseStartedAt_ VELVANE_GUARDED_BY(main_);
    std::int64_t partiesSeen_ VELVANE_GUARDED_BY(main_) = 0;
    bool timedOut_ VELVANE_GUARDED_BY(main_) = false;       // main copy of the net queue's flag
    bool connectFailed_ VELVANE_GUARDED_BY(main_) = false;  // main copy of the net queue's flag
    std::optional<std::string> hostIPv4Main_ VELVANE_GUARDED_BY(main_);
    std::uint64_t jitterMainNs_ VELVANE_GUARDED_BY(main_) = 0;
    protocol::VelvaneCodec codecMain_ VELVANE_GUARDED_BY(main_) = protocol::VelvaneCodec::opus;
    std::int64_t bitrateMain_ VELVANE_GUARDED_BY(main_) = 144000;
    std::uint64_t reactionLastRankNs_ VELVANE_GUARDED_BY(main_) = 0;
    std::uint64_t reactionBubbleSerial_ VELVANE_GUARDED_BY(main_) = 0;
    platform::TimerHandle statusTimer_ VELVANE_GUARDED_BY(main_);
    bool networkProbeInFlight_ VELVANE_GUARDED_BY(main_) = false;
    std::optional<bool> networkProbeAgain_ VELVANE_GUARDED_BY(main_);  // preferRSSI of a folded request

    // Net queue.
    LinkConnectionID currentConnection_ VELVANE_GUARDED_BY(net_) = 0;
    DJLinkEndpoint currentEndpoint_ VELVANE_GUARDED_BY(net_);
    platform::TimerHandle helloTimer_ VELVANE_GUARDED_BY(net_);
    platform::TimerHandle syncTimer_ VELVANE_GUARDED_BY(net_);
    std::uint64_t handshakeGeneration_ VELVANE_GUARDED_BY(net_) = 0;
    std::uint64_t netSession_ VELVANE_GUARDED_BY(net_) = 0;  // the main queue's session_, as last told
    // The host answers a link it acknowledged at least once a second (sync replies, channel
    // information, hellos' acks); its silence means it is gone.
    bool heardFromHost_ VELVANE_GUARDED_BY(net_) = false;  // on the current connection
    std::uint64_t lastHostHeardNs_ VELVANE_GUARDED_BY(net_) = 0;
    bool silenceReported_ VELVANE_GUARDED_BY(net_) = false;  // once per connection
    bool silenceWatchArmed_ VELVANE_GUARDED_BY(net_) = false;
    std::uint64_t silenceWatchGeneration_ VELVANE_GUARDED_BY(net_) = 0;
    // The session the host acknowledged this connection's hello under. An ack under another
    // one while the DJ holds a seat is only a suspicion (one forged datagram from the host's
    // address would do): the DJ says hello at once, and takes the host for restarted on the
    // same port (and never having seated it) only when a second ack under that same session
    // comes: the restarted host's answer, or its notice to audio it cannot place, again. An
    // ack under hostSession_ (the seat's host answering) clears the suspicion.
    std::optional<protocol::Uuid> hostSession_ VELVANE_GUARDED_BY(net_);
    std::optional<protocol::Uuid> suspectSession_ VELVANE_GUARDED_BY(net_);
    // The last hello sent to check a suspect session: at most one a kDJSessionProbeInterval,
    // so a flood of forged acks costs the host no more.
    std::optional<std::uint64_t> lastSessionProbeNs_ VELVANE_GUARDED_BY(net_);
    bool suspicionReported_ VELVANE_GUARDED_BY(net_) = false;  // once per connection
    // The restart was taken: nothing more this connection brings applies (the new host has
    // never seated this DJ); the reconnect asks it afresh.
    bool newSessionReported_ VELVANE_GUARDED_BY(net_) = false;  // once per connection
    std::uint32_t syncSent_ VELVANE_GUARDED_BY(net_) = 0;
    std::uint32_t syncGot_ VELVANE_GUARDED_BY(net_) = 0;
    std::uint64_t lastRTTNs_ VELVANE_GUARDED_BY(net_) = 0;
    std::uint64_t jitterNs_ VELVANE_GUARDED_BY(net_) = 0;
    DJPhase netPhase_ VELVANE_GUARDED_BY(net_) = DJPhase::browse;  // mirror for the hello and timeout rules
    bool netHasChannel_ VELVANE_GUARDED_BY(net_) = false;
    std::string helloName_ VELVANE_GUARDED_BY(net_);

    // Audio queue.
    DJSendPath sendPath_;
    // Device threads to the audio queue, with no allocation per frame. Shared so that the
    // destructor can keep it alive for drains already posted.
    std::shared_ptr<DJFrameHop> frameHop_;

    // Main queue (its device work on the capture queue).
    DJCaptureControl capture_;

    platform::SafetyFlag alive_;
    GuestNetworkLink link_;  // last: its receive threads are joined first
};

}  // namespace velvane::dj
