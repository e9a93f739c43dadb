#pragma once
// HostEngine: the host role's one controller, the object the window talks to. A small facade
// over parts that each own one concern and their own fields:
//   - PublishedState (main): the values the window shows, in groups, with one observer;
//   - EngineShared (any queue, under locks): what other queues read, and the owned engines
//     (reaction hub, Crowd Queue engine, song requests, DJ hub);
//   - PartySession (main): the party's network core, its wiring, start and end, the stream
//     configuration, the listening totals;
//   - GuestRoster (main): the roster, its order and the party-log events it makes;
//   - EngineTimers (main; the reaction flush on the reactions queue): the periodic work.
// Support values and the test-track registry are stateless functions beside it.
//
// Queues: main (injected: Qt's event loop in the app, a VirtualTimeLoop queue in tests); from
// the factory, "…host.audio", "…host.sources", "…host.reactions", "…host.queue" and the
// network core's "…host.udp" and "…host.send". The main queue never blocks on slow device
// work: the click player's start and capture restarts run on the sources queue and post their
// outcome back. Every timer runs on the injected clock.
//
// Lifetime: create() and destruction on the main queue. Construction starts no thread, timer,
// socket or log line; prepare() does that once. Closures handed to the core and the timers
// hold the engine weakly; the engine stops its party's core when destroyed.

#include "engine/dj_relay.h"
#include "engine/engine_environment.h"
#include "engine/engine_shared.h"
#include "engine/guest_roster.h"
#include "engine/published_state.h"
#include "engine/roster_collator.h"
#include "engine/send_path.h"
#include "network/connection_log.h"
#include "network/dns_sd_publisher.h"
#include "network/host_network_callbacks.h"
#include "platform/sequence_checker.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace velvane::audio {
class ClickPlayer;
class HostMonitorPlayer;
}  // namespace velvane::audio
namespace velvane::extras {
class LocalFolderSource;
class LocaleCollator;
}  // namespace velvane::extras

namespace velvane::engine {

class PartySession;
class EngineTimers;

class HostEngine : public std::enable_shared_from_this<HostEngine> {
public:
    [[nodiscard]] static std::shared_ptr<HostEngine> create(HostEngineEnvironment environment);
    ~HostEngine();
    HostEngine(const HostEngine&) = delete;
    HostEngine& operator=(const HostEngine&) = delete;

    // --- Published state (main queue) ---
    [[nodiscard]] const HostPublishedState& state() const { return published_.get(); }
    void addObserver(EngineStateObserver* observer) { published_.addObserver(observer); }
    void removeObserver(EngineStateObserver* observer) { published_.removeObserver(observer); }
    // For the engine's parts (and the operations later parts add): one edit of the published
    // state, then the observers hear of the group.
    template <class Fn>
    void edit(StateGroup group, Fn&& fn) {
        published_.edit(group, std::forward<Fn>(fn));
    }

    // --- Lifecycle (main queue) ---
    // Once per process (a second call does nothing): migrations, party name, test tracks,
    // chosen file, music-folder restore, audio snapshot, click player, log line, timers.
    void prepare();
    void setDraftPartyName(std::string name);
    void startParty();
    void newParty();
    // Only while live.
    void endParty();
    void teardownNetwork();
    void pushStreamConfig();
    void setMode(HostMode mode);
    void stopClick();
    void stopAllChannels();
    void publishAudioSnapshot(const std::set<VelvaneChannel>& resetting, bool reanchorMonitor);
    // Line feeds and tabs become blanks, trimmed, cut to 48 bytes; empty removes the caption.
    void setChannelCaption(std::string_view text, VelvaneChannel channel);

    // --- Network events (main queue; the wiring posts them here) ---
    void handleListen(std::uint16_t port);
    void handleAdvertisedName(const std::string& name);
    void handlePublishStatus(const network::PublishStatus& status);
    // The core can no longer receive: lastError and "Failed to listen: …", whatever the phase.
    void handleNetworkError(const platform::Error& error);
    void applyGuestRecords(const std::vector<network::HostGuestRecord>& records);
    void handleDJHello(const protocol::Uuid& dj, const std::string& name);
    void handleDJLeave(const protocol::Uuid& dj);
    // Republishes the pending DJs and the DJs holding a channel, each in name order.
    void refreshDJLists();
    void handleGuestHardResync(const protocol::GuestHardResyncWire& record);
    // A guest kicked by the host or a DJ: gone from the roster at once, and no leave logged.
    void noteGuestKicked(const protocol::Uuid& guest);

    // --- Logs ---
    // Any queue: the day-log line at once; the in-memory line on the main queue.
    void appendConnectionLog(network::ConnectionLogStage stage, const std::string& detail);
    // Main queue; the newest 2000 events are kept.
    void logPartyEvent(const std::string& kind, const std::string& detail);
    void dayLog(const std::string& line) const;

    // --- Queries (main queue) ---
    [[nodiscard]] std::optional<VelvaneChannel> channel(const protocol::VelvaneAudioSource& playing) const;
    [[nodiscard]] std::optional<protocol::VelvaneAudioSource> safeSource() const;
    [[nodiscard]] PartyListeningRecap listeningRecap() const;
    [[nodiscard]] double partyElapsed() const;
    [[nodiscard]] std::shared_ptr<network::HostNetworkCore> network() const;
    [[nodiscard]] bool networkWired() const;
    // The providers and callbacks the current core gets (tests call them after the engine is gone).
    [[nodiscard]] network::HostNetworkCallbacks makeNetworkCallbacks();

    // --- Timers (main queue) ---
    void pruneTick();
    void metricsTick();
    void watchdogTick();
    void crowdTick();
    void refreshNetworkStatus();

    // --- Send path (audio queue unless said) ---
    // A source's thread: one PCM frame of `source`, stamped with its media time (host ns, 0 =
    // none), through the send path on the audio queue before it returns.
    void sendFrame(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                   std::uint64_t timelineNs);
    // Audio queue: the headphone monitor plays this channel now.
    [[nodiscard]] bool monitorHears(VelvaneChannel channel) const;
    // Any queue: posts the watch to the audio queue.
    void startSendJitterWatch(const std::string& reason);
    // Any queue: posts the drop to the audio queue; the next frame makes fresh encoders.
    void dropOpusEncoders();
    // Any queue: the channel's level meter, made with the engine and never replaced. Fed on
    // the audio queue (the send path, the DJ relay); read its bars on any thread.
    [[nodiscard]] audio::PlaybackSpectrum& spectrum(VelvaneChannel channel) noexcept;

    // --- Channel sources and channel control (main queue) ---
    void reconcileSources();
    void startChannel(VelvaneChannel channel);
    void stopChannel(VelvaneChannel channel);
    void setSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel);
    void chooseSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel);
    [[nodiscard]] std::int64_t listenerCount(VelvaneChannel channel) const;
    // Any queue: the native sample rate last seen by the source's object (48000 when none).
    [[nodiscard]] double sourceSampleRate(const protocol::VelvaneAudioSource& source) const;

    // --- Click mode, stream settings, headphone monitor, sync tools (main queue) ---
    void broadcastSyncCheckState();
    void monitorAutoOff(VelvaneChannel channel);
    void startMonitor();
    // Any queue: the headphone monitor's player; none before preparation or without an output.
    [[nodiscard]] std::shared_ptr<audio::HostMonitorPlayer> monitorPlayer() const;

    // --- Guests, moderation, reactions, published lists (main queue) ---
    void reannounceChannelsLive();

    // --- Crowd Queue, song requests, test tracks, chosen file (main queue) ---
    void publishCrowdQueueSnapshot();
    void broadcastQueueState();
    void loadCrowdQueueSongIntoPlayer(bool skipCurrent);
    void skipCrowdQueueSong(const std::string& reason);

    // --- DJ seats (main queue) ---
    // Takes the DJ off `channel`: djDecision 3 (takenBack), the channel stops, its caption and
    // recent frames go; with restartHostSource the host's own source starts there again (also
    // when no DJ held it).
    void takeChannelBack(VelvaneChannel channel, bool restartHostSource);
    // Each DJ channel streams while its DJ is live and not paused; a change republishes the
    // audio snapshot and reconciles the sources.
    void syncDJChannelStreaming();
    // While live, each seated DJ gets djChannelInfo about its channel.
    void sendChannelInfoToDJs();
    // A pending DJ is approved onto `target`, a seated one moved there; when another DJ holds
    // it: a pending DJ is refused ("That channel already has a DJ."), a seated one gets a swap
    // proposal in pendingDJSwap. Unknown ids do nothing.
    void assignDJ(const protocol::Uuid& dj, VelvaneChannel target);
    // Seats the DJ on `preferred` (another DJ there is replaced) or the first free channel:
    // djDecision 1 with the stream configuration. No free channel: djDecision 2 and "No free
    // channel for that DJ."; an unknown id: djDecision 2 (hostDenied).
    void approveDJ(const protocol::Uuid& dj, std::optional<VelvaneChannel> preferred);
    // A pending DJ is refused (djDecision 2, hostDenied) and leaves the roster.
    void denyDJ(const protocol::Uuid& dj);
    // Moves a seated DJ (djDecision 4) or swaps it with the DJ on `target` (djDecision 4 to
    // both). Failure: "Could not reassign — no free channel." or "Could not reassign that DJ.".
    void reassignDJ(const protocol::Uuid& dj, VelvaneChannel target);
    // Carries out pendingDJSwap, if any, from the roster as it is now.
    void confirmDJSwap();
    void applyDJSwap(const protocol::Uuid& moving, const protocol::Uuid& other, VelvaneChannel from,
                     VelvaneChannel to);
    // Ends the DJ's seat: djDecision 3 with `reason`; its channel stops. The host's source is
    // not restarted.
    void removeDJ(const dj::RemoteDJInfo& info, dj::DJDecisionReason reason);
    // In name order: pending DJs and DJs seated on other channels.
    [[nodiscard]] std::vector<dj::RemoteDJInfo> assignableDJs(VelvaneChannel channel) const;
    // When the host streams its own source on `channel`: stops it there (the source setting
    // stays), forgets its recent frames and restarts its sequence.
    void clearChannelForDJ(VelvaneChannel channel);
    // While live: the song requests of all channels to the DJ, highest count first.
    void sendSongRequests(const protocol::Uuid& dj);
    // A DJ's control message: pause, now playing, channel request, accepting requests.
    void handleDJControl(const protocol::DJControlWire& control);
    // The host user's answer to a DJ's channel request: assignDJ to the requested channel.
    void approveChannelRequest(const protocol::Uuid& dj);
    void dismissChannelRequest(const protocol::Uuid& dj);
    // While live: the channel's caption ("" when none) to every guest and DJ, twice.
    void broadcastCaption(VelvaneChannel channel);
    // Audio queue: one reassembled frame of a DJ onto its channel.
    void relayDJFrame(const protocol::Uuid& dj, protocol::VelvaneAudioFrame frame);
    // Main queue: the core's DJ-frame callback. Each frame is copied to the audio queue and
    // relayed there; the closure holds the relay and the engine weakly (it never takes a strong
    // reference to the engine off the main queue).
    [[nodiscard]] std::function<void(const protocol::Uuid&, const protocol::VelvaneAudioFrame&)>
    makeDJAudioFrameHandler();
    // The first relayed frame of a DJ's live run: the firstAudio log line, streaming flags, lists.
    void djAudioStarted(const protocol::Uuid& dj, const DJRelayOutcome& outcome);
    // Audio queue (tests): whether the channel has a DJ Opus decoder now.
    [[nodiscard]] bool hasDJDecoder(VelvaneChannel channel) const { return djRelay_->hasDecoder(channel); }
    [[nodiscard]] std::uint64_t oversizedDJFrames() const noexcept { return djRelay_->oversizedDrops(); }

    [[nodiscard]] EngineShared& shared() noexcept { return *shared_; }
    [[nodiscard]] const HostEngineEnvironment& environment() const noexcept { return env_; }
    [[nodiscard]] const EngineQueues& queues() const noexcept { return queues_; }
    [[nodiscard]] platform::TaskQueue& mainQueue() const noexcept { return env_.mainQueue; }

private:
    friend class PartySession;
    friend class EngineTimers;

    explicit HostEngine(HostEngineEnvironment environment);
    void restoreMusicFolder();
    void startClickPlayer();
    void accountListening(platform::WallTime until);

    HostEngineEnvironment env_;
    platform::TaskQueue& main_;
    EngineQueues queues_;
    const std::shared_ptr<EngineShared> shared_;
    PublishedState published_;
    const RosterCollator collator_;
    GuestRoster roster_;
    const std::shared_ptr<const extras::LocaleCollator> libraryCollator_;
    const std::shared_ptr<extras::LocalFolderSource> folderSource_;  // scans on the sources queue
    // Started on the sources queue (its start can take seconds); none without a click output.
    const std::shared_ptr<audio::ClickPlayer> click_;
    const std::unique_ptr<PartySession> session_;
    const std::unique_ptr<EngineTimers> timers_;
    bool didPrepare_ VELVANE_GUARDED_BY(main_) = false;

    // Each area's parts, made by their default initializers (after the members above).
    // --- Send path ---
    // The audio queue's part; its posted jobs hold it weakly.
    const std::shared_ptr<SendPath> sendPath_ = std::make_shared<SendPath>(queues_.audio, shared_);
    const std::unique_ptr<SendPathGuestCount> sendPathGuestCount_ =
        std::make_unique<SendPathGuestCount>(published_, sendPath_);

    // --- Channel sources and channel control ---

    // --- Click mode, stream settings, headphone monitor, sync tools ---

    // --- Guests, moderation, reactions, published lists ---

    // --- Crowd Queue, song requests, test tracks, chosen file ---

    // --- DJ seats ---
    const std::shared_ptr<DJRelay> djRelay_ = std::make_shared<DJRelay>(queues_.audio, shared_);
    void sendDJDecision(const protocol::Uuid& dj, std::uint8_t status, std::optional<VelvaneChannel> channel,
                        dj::DJDecisionReason reason);
    void setDJLastError(std::optional<std::string> text);
    void setChannelStreaming(VelvaneChannel channel, bool streaming);
    // The channel a DJ left: its decoder, streaming flag, recent frames and caption go.
    void releaseDJChannel(VelvaneChannel channel);
    void postDropDJDecoders(std::vector<VelvaneChannel> channels);
    // The relay's local listening: a relayed frame's PCM to the channel's spectrum and, when
    // the monitor hears the channel, a push posted to the monitor's queue. Holds the send path
    // and the engine weakly; a strong reference to the engine taken on the audio queue is let
    // go on the main queue.
    [[nodiscard]] DJRelay::LocalFeed makeDJLocalFeed();
    DJRelay::LocalFeed djLocalFeed_ VELVANE_GUARDED_BY(queues_.audio);  // relayDJFrame's, made on first use

};

}  // namespace velvane::engine
