#pragma once
// HostEngine: the host role's one controller, the object the window talks to. It keeps the
// engine's lifetime (create, prepare, the party's start, end and mode), the published state
// and its observers, the logs and the timers' ticks, and hands out the areas the window works
// through, each a small class of its own that does the work or calls the part that does:
//   channels()  sources, start and stop, captions, stream settings, send path (host_channels.h)
//   monitor()   the headphone monitor's controls (host_monitor.h)
//   guests()    the roster, moderation and reactions (host_guests.h)
//   crowd()     the Crowd Queue and the song requests (host_crowd.h)
//   tracks()    test tracks, the chosen file, the music folder (track_library.h)
//   seats()     DJ seats and what DJs send (host_seats.h)
//   tools()     the sync tools, click mode, network status, party-log export (host_tools.h)
// 41 public member functions (48 declarations with the areas' const overloads), about 600
// lines in this header and host_engine.cpp. The engine implements the parts' narrow
// interfaces, almost all of them in private overrides that hand each call to its area. Each
// part owns one concern and takes the engine's core (engine_core.h: queues, clocks, published
// state, logs, lifetime) and a narrow interface of its own for what it needs of the others;
// neither the parts nor the areas include this header: an area takes references to the parts
// and areas it uses, never HostEngine.
//   - EngineCore (main): the environment, the published state with its one observer list,
//     EngineShared (clocks, values other queues read, the DJ seat and heard-audio
//     boards), the logs;
//   - HostDJSeats (main): the DJ roster and seats; DJRelay (audio) re-times DJ frames;
//   - PartySession (main): the party's network core, its wiring, start and end, the stream
//     configuration, the listening totals;
//   - GuestRoster (main): the roster, its order and the party-log events it makes;
//   - CrowdQueueCommands (queue-control queue): the Crowd Queue engine's owner;
//   - ReactionIntake (reactions queue): the reaction hub's owner;
//   - SongRequestDesk (main): the song requests' owner;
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
// hold the engine weakly; the engine stops its party's core when destroyed. The areas are
// made with the engine and go with it; their posted work holds the engine's lifetime weakly.

#include "dj/host/host_dj_seats.h"
#include "engine/click_mode.h"
#include "engine/engine_core.h"
#include "engine/engine_timers.h"
#include "engine/network_wiring.h"
#include "engine/party_session.h"
#include "engine/source_frame_gate.h"
#include "engine/dj_relay.h"
#include "engine/channel_resync_cooldown.h"
#include "engine/channel_sources.h"
#include "engine/engine_environment.h"
#include "engine/crowd_queue_commands.h"
#include "engine/guest_grades.h"
#include "engine/reaction_board.h"
#include "engine/reaction_intake.h"
#include "extras/party_superlatives.h"
#include "engine/engine_shared.h"
#include "engine/guest_roster.h"
#include "engine/headphone_monitor.h"
#include "engine/host_channels.h"
#include "engine/host_crowd.h"
#include "engine/host_guests.h"
#include "engine/host_monitor.h"
#include "engine/host_seats.h"
#include "engine/host_tools.h"
#include "engine/published_state.h"
#include "engine/roster_collator.h"
#include "engine/send_path.h"
#include "engine/sync_tools_model.h"
#include "engine/song_request_desk.h"
#include "engine/track_library.h"
#include "extras/local_folder_source.h"
#include "network/connection_log.h"
#include "network/dns_sd_publisher.h"
#include "network/host_network_callbacks.h"
#include "platform/sequence_checker.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace velvane::audio {
class ClickPlayer;
class CrowdQueuePlayer;
class FileAudioSource;
class HostMonitorPlayer;
class PlaybackSpectrum;
}  // namespace velvane::audio
namespace velvane::extras {
class LocalFolderSource;
class LocaleCollator;
}  // namespace velvane::extras

namespace velvane::engine {

class HostEngine : public std::enable_shared_from_this<HostEngine>,
                   public TrackLibrary::Host,
                   public SongRequestDesk::Host,
                   public HeadphoneMonitor::Host,
                   public EngineTimers::Ticks,
                   public PartySession::Host,
                   public ChannelSources::Host,
                   public SendPathHost,
                   public NetworkEvents {
public:
    [[nodiscard]] static std::shared_ptr<HostEngine> create(HostEngineEnvironment environment);
    ~HostEngine();
    HostEngine(const HostEngine&) = delete;
    HostEngine& operator=(const HostEngine&) = delete;

    // --- Published state (main queue) ---
    [[nodiscard]] const HostPublishedState& state() const { return core_.state(); }
    void addObserver(EngineStateObserver* observer) { core_.addObserver(observer); }
    void removeObserver(EngineStateObserver* observer) { core_.removeObserver(observer); }
    // One edit of the published state, then the observers hear of the group.
    template <class Fn>
    void edit(StateGroup group, Fn&& fn) {
        core_.edit(group, std::forward<Fn>(fn));
    }

    // --- The areas (main queue; each lives as long as the engine) ---
    [[nodiscard]] HostChannels& channels() noexcept { return channels_; }
    [[nodiscard]] const HostChannels& channels() const noexcept { return channels_; }
    [[nodiscard]] HostMonitor& monitor() noexcept { return monitorControls_; }
    [[nodiscard]] const HostMonitor& monitor() const noexcept { return monitorControls_; }
    [[nodiscard]] HostGuests& guests() noexcept { return guests_; }
    [[nodiscard]] const HostGuests& guests() const noexcept { return guests_; }
    [[nodiscard]] HostCrowd& crowd() noexcept { return crowd_; }
    [[nodiscard]] const HostCrowd& crowd() const noexcept { return crowd_; }
    // Test tracks, the chosen file and the Crowd Queue's music folder.
    [[nodiscard]] TrackLibrary& tracks() noexcept { return *trackLibrary_; }
    [[nodiscard]] const TrackLibrary& tracks() const noexcept { return *trackLibrary_; }
    [[nodiscard]] HostSeats& seats() noexcept { return seats_; }
    [[nodiscard]] const HostSeats& seats() const noexcept { return seats_; }
    [[nodiscard]] HostTools& tools() noexcept { return tools_; }
    [[nodiscard]] const HostTools& tools() const noexcept { return tools_; }

    // --- Lifecycle (main queue) ---
    // Once per process (a second call does nothing): migrations, party name, test tracks,
    // chosen file, music-folder restore, audio snapshot, click player, log line, timers.
    void prepare();
    void setDraftPartyName(std::string name);
    void startParty();
    void newParty();
    // The window's two switches (party group): the channel whose page is open (none: the
    // overview) and whether the superlatives are shown. newParty() clears both.
    void setFocusedChannel(std::optional<VelvaneChannel> channel);
    void setShowSuperlatives(bool show);
    // Only while live.
    void endParty();
    void teardownNetwork();
    void pushStreamConfig();
    void setMode(HostMode mode);

    // --- The party (main queue) ---
    [[nodiscard]] PartyListeningRecap listeningRecap() const;
    [[nodiscard]] double partyElapsed() const;
    // None before the party listens or without an IPv4 address.
    [[nodiscard]] std::optional<std::string> joinCode() const;
    [[nodiscard]] std::optional<std::string> joinPayload() const;
    [[nodiscard]] std::shared_ptr<network::HostNetworkCore> network() const override;
    [[nodiscard]] bool networkWired() const;
    // The providers and callbacks the current core gets (tests call them after the engine is gone).
    [[nodiscard]] network::HostNetworkCallbacks makeNetworkCallbacks() override;

    // --- Logs ---
    // Any queue: the day-log line at once; the in-memory line on the main queue.
    void appendConnectionLog(network::ConnectionLogStage stage, const std::string& detail);
    // Main queue; the newest 2000 events are kept.
    void logPartyEvent(const std::string& kind, const std::string& detail);
    void dayLog(const std::string& line) const;

    // --- Timers (main queue; the engine's timers call them, a test may tick one at once) ---
    void pruneTick() override;
    void metricsTick() override;
    void watchdogTick() override;
    void crowdTick() override;

    [[nodiscard]] EngineShared& shared() noexcept { return *shared_; }
    [[nodiscard]] const HostEngineEnvironment& environment() const noexcept { return env_; }
    [[nodiscard]] const EngineQueues& queues() const noexcept { return queues_; }
    [[nodiscard]] platform::TaskQueue& mainQueue() const noexcept { return env_.mainQueue; }

private:
    explicit HostEngine(HostEngineEnvironment environment);
    void restoreMusicFolder();
    void startClickPlayer();

    // --- The parts' interfaces: each call goes to the area that does the work ---
    // Network events (the wiring posts them to the main queue).
    void handleListen(std::uint16_t port) override;
    void handleAdvertisedName(const std::string& name) override;
    void handlePublishStatus(const network::PublishStatus& status) override;
    // The core can no longer receive: lastError and "Failed to listen: …", whatever the phase.
    void handleNetworkError(const platform::Error& error) override;
    void applyGuestRecords(const std::vector<network::HostGuestRecord>& records) override;
    void handleDJHello(const protocol::Uuid& dj, const std::string& name) override;
    void handleDJLeave(const protocol::Uuid& dj) override;
    void touchDJ(const protocol::Uuid& dj) override;
    void handleGuestHardResync(const protocol::GuestHardResyncWire& record) override;
    void handleSongRequest(const protocol::SongRequestWire& record) override;
    void handleDJControl(const protocol::DJControlWire& control) override;
    void handleDJGuestModeration(const protocol::Uuid& dj, const protocol::VelvaneMessage& message) override;
    void drainReactionBubbles() override;
    // The timers, the session, the sources, the send path, the library, the requests, the monitor.
    void publishReactionSummary() override;
    [[nodiscard]] bool refreshDJLiveness(std::uint64_t nowNs) override;
    void syncDJChannelStreaming() override;
    void refreshDJLists() override;
    void sendChannelInfoToDJs() override;
    void refreshNetworkStatus() override;
    [[nodiscard]] dj::HostDJSeats& djSeats() override { return *djSeats_; }
    void stopAllChannels() override;
    void startChannel(VelvaneChannel channel) override;
    void stopClick() override;
    void stopMonitorPlayer() override;
    void beginCrowdQueueParty() override;
    void endCrowdQueueParty() override;
    void publishCrowdQueueSnapshot() override;
    void resetReactions() override;
    void resetSongRequests() override;
    void resetResyncPauses() override;
    [[nodiscard]] std::shared_ptr<const ReactionTotals> reactionTotals() const override;
    void sourceFailed(const protocol::VelvaneAudioSource& source, const std::optional<std::string>& text) override;
    void loadCrowdQueueSongIntoPlayer(bool skipCurrent) override;
    void broadcastQueueState() override;
    void broadcastSyncCheckState() override;
    [[nodiscard]] std::function<std::optional<std::filesystem::path>()> makeCrowdQueueNext() override;
    [[nodiscard]] std::shared_ptr<audio::HostMonitorPlayer> monitorPlayer() const override;
    [[nodiscard]] double sourceSampleRate(const protocol::VelvaneAudioSource& source) const override;
    void setSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel) override;
    void stopChannel(VelvaneChannel channel) override;
    void reconcileSources() override;
    void releaseTestTrackPlayer(const protocol::Uuid& id) override;
    void startSendJitterWatch(const std::string& reason) override;
    void reannounceChannelsLive() override;
    void queueApprovedSong(extras::Song song, const protocol::Uuid& guest, std::string name) override;
    void recalculateHeadphoneDelay() override;

    // First made, last gone: what every part shares.
    EngineCore core_;
    const HostEngineEnvironment& env_ = core_.environment();
    platform::TaskQueue& main_ = core_.mainQueue();
    const EngineQueues& queues_ = core_.queues();
    const std::shared_ptr<EngineShared>& shared_ = core_.sharedOwner();
    const RosterCollator collator_;
    GuestRoster roster_;
    const std::shared_ptr<const extras::LocaleCollator> libraryCollator_;
    const std::shared_ptr<extras::LocalFolderSource> folderSource_;  // scans on the sources queue
    // Started on the sources queue (its start can take seconds); none without a click output.
    const std::shared_ptr<audio::ClickPlayer> click_;
    const std::unique_ptr<PartySession> session_;
    bool didPrepare_ VELVANE_GUARDED_BY(main_) = false;

    // The parts, made by their default initializers (after the members above).
    // The audio queue's part; its posted jobs hold it weakly.
    const std::shared_ptr<SendPath> sendPath_ = std::make_shared<SendPath>(queues_.audio, shared_);
    const std::unique_ptr<SendPathGuestCount> sendPathGuestCount_ =
        std::make_unique<SendPathGuestCount>(core_.published(), sendPath_);
    const std::unique_ptr<ChannelSources> sources_ = std::make_unique<ChannelSources>(
        core_, *this,
        [this](const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm, std::uint64_t mediaTimeNs) {
            channels_.sendFrame(source, pcm, mediaTimeNs);
        },
        click_);
    const std::unique_ptr<ClickMode> clickMode_ = std::make_unique<ClickMode>(core_, *session_, click_);
    const std::unique_ptr<HeadphoneMonitor> headphones_ = std::make_unique<HeadphoneMonitor>(core_, *this);
    const std::shared_ptr<ReactionIntake> reactionIntake_ = std::make_shared<ReactionIntake>(shared_, queues_.reactions, main_);
    const std::unique_ptr<ReactionBoard> reactionBoard_ =
        std::make_unique<ReactionBoard>(core_, reactionIntake_, env_.bubbleRandom);
    const std::unique_ptr<ChannelResyncCooldown> resyncCooldown_ = std::make_unique<ChannelResyncCooldown>(main_, env_.hostClock);
    // Crowd Queue messages and skips, on the queue-control queue; the network's closures
    // hold it weakly.
    const std::shared_ptr<CrowdQueueCommands> crowdCommands_ =
        std::make_shared<CrowdQueueCommands>(shared_, folderSource_, queues_.queueControl, main_);
    const std::unique_ptr<SongRequestDesk> requestDesk_ =
        std::make_unique<SongRequestDesk>(core_, *this, folderSource_);
    const std::unique_ptr<TrackLibrary> trackLibrary_ = std::make_unique<TrackLibrary>(core_, *this, folderSource_);
    const std::unique_ptr<dj::HostDJSeats> djSeats_ = std::make_unique<dj::HostDJSeats>(
        main_, env_.hostClock, env_.wallClock, shared_->djSeatBoard, shared_->djHeardAudio);
    const std::shared_ptr<DJRelay> djRelay_ = std::make_shared<DJRelay>(queues_.audio, shared_);

    // The areas, after every part; each holds the others it asks (made in this order, used
    // only once all are made).
    HostChannels channels_{core_, {*session_, *sources_, sendPath_, *this, folderSource_, *djSeats_, seats_,
                                   monitorControls_}};
    HostMonitor monitorControls_{core_, *headphones_, channels_, sendPath_};
    HostCrowd crowd_{core_, {*session_, crowdCommands_, *requestDesk_, folderSource_, channels_}};
    HostGuests guests_{core_, {*session_, roster_, *resyncCooldown_, reactionIntake_, *reactionBoard_, *djSeats_,
                               libraryCollator_, *crowdCommands_, crowd_}};
    HostSeats seats_{core_, {*session_, *djSeats_, djRelay_, sendPath_, *requestDesk_, channels_}};
    HostTools tools_{core_, {*session_, *clickMode_, *headphones_, monitorControls_, channels_, guests_}};

    // --- Timers (after every part they reach) ---
    const std::unique_ptr<EngineTimers> timers_ = std::make_unique<EngineTimers>(core_, *this, reactionIntake_);
};

}  // namespace velvane::engine
