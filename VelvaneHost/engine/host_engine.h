#pragma once
// HostEngine: the host role's one controller, the object the window talks to. It keeps the
// engine's lifetime (construction, preparation, the party's start and end, teardown), the
// published state and its observers and the logs, and hands out the areas the window works
// through, each a small class of its own that does the work or calls the part that does:
//   channels()  sources, start and stop, captions, stream settings, send path (host_channels.h)
//   monitor()   the headphone monitor's controls (host_monitor.h)
//   guests()    the roster, moderation and reactions (host_guests.h)
//   crowd()     the Crowd Queue and the song requests (host_crowd.h)
//   tracks()    test tracks, the chosen file, the music folder (track_library.h)
//   seats()     DJ seats and what DJs send (host_seats.h)
//   tools()     the sync tools, click mode, network status, party-log export (host_tools.h)
//
// The engine implements no part's interface: it makes the parts and the areas and wires them
// to each other, and nothing comes back to it. Each part owns one concern and takes the
// engine's core (engine_core.h: queues, clocks, published state, logs, lifetime) and, for
// what it needs of the areas, narrow interfaces of its own that the areas answer in private;
// each area registers itself for the party's turns (PartyHooks, party_session.h) and the
// timers' ticks (EngineTimers::Work) it has work for. Neither the parts nor the areas include
// this header: an area takes references to the parts and areas it uses, never HostEngine.
//   - EngineCore (main): the environment, the published state with its one observer list,
//     EngineShared (clocks, values other queues read, the DJ seat and heard-audio
//     boards), the logs;
//   - HostDJSeats (main): the DJ roster and seats; DJRelay (audio) re-times DJ frames;
//   - PartySession (main): the party's network core, its start and end, the stream
//     configuration, the modes, the listening totals; NetworkWiring gives each new core the
//     callbacks that take the network's events to their areas (network_wiring.h);
//   - GuestRoster (main): the roster, its order and the party-log events it makes;
//   - SendPath (audio): every source frame on its way to the guests; ChannelSources (main) and
//     its SourceFrameGate hand it the sources' frames;
//   - CrowdQueueCommands (queue-control queue): the Crowd Queue engine's owner;
//   - ReactionIntake (reactions queue): the reaction hub's owner;
//   - SongRequestDesk (main): the song requests' owner;
//   - EngineTimers (main; the reaction flush on the reactions queue): the periodic ticks.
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
// hold the engine's lifetime weakly; the engine stops its party's core when destroyed. The
// areas are made with the engine and go with it; their posted work holds the engine's
// lifetime weakly.

#include "dj/host/host_dj_seats.h"
#include "engine/channel_resync_cooldown.h"
#include "engine/channel_sources.h"
#include "engine/click_mode.h"
#include "engine/crowd_queue_commands.h"
#include "engine/dj_relay.h"
#include "engine/engine_core.h"
#include "engine/engine_environment.h"
#include "engine/engine_shared.h"
#include "engine/engine_timers.h"
#include "engine/guest_roster.h"
#include "engine/headphone_monitor.h"
#include "engine/host_channels.h"
#include "engine/host_crowd.h"
#include "engine/host_guests.h"
#include "engine/host_monitor.h"
#include "engine/host_seats.h"
#include "engine/host_tools.h"
#include "engine/network_wiring.h"
#include "engine/party_session.h"
#include "engine/published_state.h"
#include "engine/reaction_board.h"
#include "engine/reaction_intake.h"
#include "engine/roster_collator.h"
#include "engine/send_path.h"
#include "engine/song_request_desk.h"
#include "engine/track_library.h"
#include "extras/local_folder_source.h"
#include "network/connection_log.h"
#include "platform/sequence_checker.h"

#include <memory>
#include <optional>
#include <string>

namespace velvane::audio {
class ClickPlayer;
}  // namespace velvane::audio
namespace velvane::extras {
class LocaleCollator;
}  // namespace velvane::extras

namespace velvane::engine {

class EngineTestAccess;

class HostEngine : public std::enable_shared_from_this<HostEngine> {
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
    [[nodiscard]] TrackLibrary& tracks() noexcept { return trackLibrary_; }
    [[nodiscard]] const TrackLibrary& tracks() const noexcept { return trackLibrary_; }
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
    void setMode(HostMode mode);

    // --- The party (main queue) ---
    [[nodiscard]] PartyListeningRecap listeningRecap() const;
    [[nodiscard]] double partyElapsed() const;
    // None before the party listens or without an IPv4 address.
    [[nodiscard]] std::optional<std::string> joinCode() const;
    [[nodiscard]] std::optional<std::string> joinPayload() const;
    [[nodiscard]] std::shared_ptr<network::HostNetworkCore> network() const;
    [[nodiscard]] bool networkWired() const;

    // --- Logs ---
    // Any queue: the day-log line at once; the in-memory line on the main queue.
    void appendConnectionLog(network::ConnectionLogStage stage, const std::string& detail);
    // Main queue; the newest 2000 events are kept.
    void logPartyEvent(const std::string& kind, const std::string& detail);
    void dayLog(const std::string& line) const;

    [[nodiscard]] EngineShared& shared() noexcept { return *shared_; }
    [[nodiscard]] const HostEngineEnvironment& environment() const noexcept { return env_; }
    [[nodiscard]] const EngineQueues& queues() const noexcept { return queues_; }
    [[nodiscard]] platform::TaskQueue& mainQueue() const noexcept { return env_.mainQueue; }

private:
    friend class EngineTestAccess;

    explicit HostEngine(HostEngineEnvironment environment);
    void startClickPlayer();

    // First made, last gone: what every part shares.
    EngineCore core_;
    const HostEngineEnvironment& env_ = core_.environment();
    platform::TaskQueue& main_ = core_.mainQueue();
    const EngineQueues& queues_ = core_.queues();
    const std::shared_ptr<EngineShared>& shared_ = core_.sharedOwner();
    bool didPrepare_ VELVANE_GUARDED_BY(main_) = false;

    // The parts, in the order they are made (each before what it is given to). Parts that
    // take an area keep only the reference until the engine is made.
    const RosterCollator collator_;
    GuestRoster roster_{main_, collator_};
    const std::shared_ptr<const extras::LocaleCollator> libraryCollator_;
    const std::shared_ptr<extras::LocalFolderSource> folderSource_;  // scans on the sources queue
    // Started on the sources queue (its start can take seconds); none without a click output.
    const std::shared_ptr<audio::ClickPlayer> click_;
    dj::HostDJSeats djSeats_{main_, env_.hostClock, env_.wallClock, shared_->djSeatBoard, shared_->djHeardAudio};
    const std::shared_ptr<ReactionIntake> reactionIntake_ =
        std::make_shared<ReactionIntake>(shared_, queues_.reactions, main_);
    EngineTimers timers_{core_, reactionIntake_};
    PartySession session_{core_, roster_, djSeats_, *reactionIntake_, wiring_};
    // The audio queue's parts; their posted jobs hold them weakly. The sources' frames go
    // through their gate straight to the send path, which reads the sources' rates from their
    // table.
    const std::shared_ptr<SourceTable> sourceTable_ = std::make_shared<SourceTable>();
    const std::shared_ptr<SendPath> sendPath_ =
        std::make_shared<SendPath>(queues_.audio, shared_, sampleRateReader(sourceTable_));
    SendPathGuestCount sendPathGuestCount_{core_.published(), sendPath_};
    const std::shared_ptr<DJRelay> djRelay_ = std::make_shared<DJRelay>(queues_.audio, shared_);
    ChannelSources sources_{core_, sourceTable_, *sendPath_, channels_, crowd_, click_};
    ClickMode clickMode_{core_, session_, click_};
    HeadphoneMonitor headphones_{core_, monitorControls_};
    ReactionBoard reactionBoard_{core_, reactionIntake_, env_.bubbleRandom};
    ChannelResyncCooldown resyncCooldown_{main_, env_.hostClock};
    // Crowd Queue messages and skips, on the queue-control queue; the network's closures
    // hold it weakly.
    const std::shared_ptr<CrowdQueueCommands> crowdCommands_ =
        std::make_shared<CrowdQueueCommands>(shared_, folderSource_, queues_.queueControl, main_);
    SongRequestDesk requestDesk_{core_, session_, djSeats_, seats_, channels_, crowd_, folderSource_};

    // The areas, after every part; each holds the others it asks (made in this order, used
    // only once all are made), and registers its hooks and timer work in this order.
    HostChannels channels_{core_, {session_, timers_, sources_, sendPath_, folderSource_, djSeats_, seats_,
                                   monitorControls_}};
    HostMonitor monitorControls_{core_, session_, headphones_, channels_, sendPath_};
    HostCrowd crowd_{core_, {session_, crowdCommands_, requestDesk_, folderSource_, channels_}};
    HostGuests guests_{core_, {session_, timers_, roster_, resyncCooldown_, reactionIntake_, reactionBoard_, djSeats_,
                               libraryCollator_, *crowdCommands_, crowd_}};
    HostSeats seats_{core_, {session_, timers_, djSeats_, djRelay_, sendPath_, requestDesk_, channels_}};
    HostTools tools_{core_, {session_, timers_, clickMode_, headphones_, monitorControls_, channels_, guests_}};
    TrackLibrary trackLibrary_{core_, channels_, crowd_, folderSource_};

    // The network's events to their areas (after them: it reads the sync-check click's reader).
    const NetworkWiring wiring_{core_, {session_, guests_, seats_, crowd_, crowd_, crowdCommands_, reactionIntake_,
                                        sources_.syncCheckStartNsReader()}};
};

}  // namespace velvane::engine
