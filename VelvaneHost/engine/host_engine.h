#pragma once
// HostEngine: the host role's one controller, the object the window talks to. A large facade,
// not a small one: 186 public member functions over a dozen parts, about 2,400 lines in this
// header and host_engine*.cpp, whose bodies are grouped by area (sources, controls, guests,
// crowd, seats, send). Each part owns one concern and takes the engine's core (engine_core.h:
// queues, clocks, published state, logs, lifetime) and a narrow interface of its own for what
// it needs of the others; the engine implements those interfaces, and no part includes this
// header.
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
// hold the engine weakly; the engine stops its party's core when destroyed.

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
                   public CrowdQueueOutlet,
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
    void stopClick() override;
    void stopAllChannels() override;
    void publishAudioSnapshot(const std::set<VelvaneChannel>& resetting, bool reanchorMonitor);
    // Line feeds and tabs become blanks, trimmed, cut to 48 bytes; empty removes the caption.
    void setChannelCaption(std::string_view text, VelvaneChannel channel);

    // --- Network events (main queue; the wiring posts them here) ---
    void handleListen(std::uint16_t port) override;
    void handleAdvertisedName(const std::string& name) override;
    void handlePublishStatus(const network::PublishStatus& status) override;
    // The core can no longer receive: lastError and "Failed to listen: …", whatever the phase.
    void handleNetworkError(const platform::Error& error) override;
    void applyGuestRecords(const std::vector<network::HostGuestRecord>& records) override;
    void handleDJHello(const protocol::Uuid& dj, const std::string& name) override;
    void handleDJLeave(const protocol::Uuid& dj) override;
    // Republishes the pending DJs and the DJs holding a channel, each in name order.
    void refreshDJLists() override;
    void handleGuestHardResync(const protocol::GuestHardResyncWire& record) override;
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
    [[nodiscard]] std::shared_ptr<network::HostNetworkCore> network() const override;
    [[nodiscard]] bool networkWired() const;
    // The providers and callbacks the current core gets (tests call them after the engine is gone).
    [[nodiscard]] network::HostNetworkCallbacks makeNetworkCallbacks() override;

    // --- Timers (main queue) ---
    void pruneTick() override;
    void metricsTick() override;
    void watchdogTick() override;
    void crowdTick() override;
    void refreshNetworkStatus() override;

    // --- Send path (audio queue unless said) ---
    // A source's thread: one PCM frame of `source`, stamped with its media time (host ns, 0 =
    // none), through the send path on the audio queue before it returns.
    void sendFrame(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                   std::uint64_t timelineNs);
    // Audio queue: the headphone monitor plays this channel now.
    [[nodiscard]] bool monitorHears(VelvaneChannel channel) const;
    // Any queue: posts the watch to the audio queue.
    void startSendJitterWatch(const std::string& reason) override;
    // Any queue: posts the drop to the audio queue; the next frame makes fresh encoders.
    void dropOpusEncoders();
    // Any queue: posts the drop of one channel's encoder; its next frame makes a fresh one.
    void dropOpusEncoder(VelvaneChannel channel);
    // Any queue: posts the removal of the channel's last send time (it stopped streaming).
    void forgetSendTime(VelvaneChannel channel);
    // Any queue: the channel's level meter, made with the engine and never replaced. Fed on
    // the audio queue (the send path, the DJ relay); read its bars on any thread.
    [[nodiscard]] std::shared_ptr<audio::PlaybackSpectrum> channelSpectrum(VelvaneChannel channel) const;

    // --- Channel sources and channel control (main queue) ---
    // Runs exactly the sources the streaming channels play (channel_sources.h).
    void reconcileSources() override;
    // Refusals only set lastError: "Switch to Live audio to start a channel.", "<WORD> has no
    // source.", the missing-file text, "Choose a music folder for Crowd Queue."; a test track
    // whose file is gone is refused without a text.
    void startChannel(VelvaneChannel channel);
    // Keeps the channel's source.
    void stopChannel(VelvaneChannel channel) override;
    // Never starts a stopped channel; a streaming channel set to off stops.
    void setSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel) override;
    // The source menu: a stopped channel is started with the pick.
    void chooseSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel);
    [[nodiscard]] std::string sourceTitle(const ChannelState& channel) const;
    [[nodiscard]] std::string shortSourceTitle(const ChannelState& channel) const;
    [[nodiscard]] std::int64_t listenerCount(VelvaneChannel channel) const;
    // Guests that have not chosen a channel yet.
    [[nodiscard]] std::vector<GuestInfo> lobbyGuests() const;
    // None before the party listens or without an IPv4 address.
    [[nodiscard]] std::optional<std::string> joinCode() const;
    [[nodiscard]] std::optional<std::string> joinPayload() const;
    // Any queue: the native sample rate last seen by the source's object (48000 when none).
    [[nodiscard]] double sourceSampleRate(const protocol::VelvaneAudioSource& source) const override;
    // Any queue, and safe to keep after the engine is gone: a reader of the sync-check click's
    // start (host ns of beat 0 of its current run; 0 while stopped). Empty: always 0.
    [[nodiscard]] std::function<std::uint64_t()> syncCheckStartNsReader() const;
    // Any queue: the Crowd Queue's folder player and the chosen-file source; none before
    // they are built.
    [[nodiscard]] std::shared_ptr<audio::CrowdQueuePlayer> crowdQueuePlayer() const;
    // The chosen file's source (a new file is set on it on the sources queue).
    [[nodiscard]] std::shared_ptr<audio::FileAudioSource> chosenFileSource() const override;
    // The application became active: whether system audio can be recorded now.
    void recheckScreenCapturePermission();
    void applyScreenCaptureAccess(const audio::ScreenCaptureProbe& probe, bool startIfWanted);
    // Stops and starts the system capture again (the sync tools' audio restart); false, with
    // nothing done, while a restart runs.
    bool restartCapture();
    // A removed test track's player goes (stopped first when running).
    void releaseTestTrackPlayer(const protocol::Uuid& id) override;
    // Any queue (the Crowd Queue player's thread): the next song's file, none to wait.
    [[nodiscard]] std::optional<std::filesystem::path> nextCrowdQueueURL();
    // The sources themselves, for the parts that steer them (Crowd Queue songs, the click grid).
    [[nodiscard]] std::shared_ptr<audio::SyncCheckClickSource> syncCheckSource() const;
    [[nodiscard]] ChannelSources& channelSources() noexcept { return *sources_; }

    // --- Click mode, stream settings, headphone monitor, sync tools (main queue) ---
    // Click mode: one metronome schedule (60 BPM, 240 beats, first beat 2 s ahead) announced
    // to every guest (play state, 5 copies) and played on the local click player. Switches a
    // live engine to click mode first. Local playback runs on the sources queue; its failure
    // shows as "Schedule: …" in lastError while the guests still click.
    void startClick();
    [[nodiscard]] std::uint32_t playEpoch() const;
    [[nodiscard]] std::optional<network::HostPlayState> lastPlay() const;
    // Stream settings, clamped (never refused): delay 300…1500 ms, bit rate 128000…160000.
    // Each republishes the audio snapshot (and with it the stream configuration); codec and
    // bit rate also drop the Opus encoders.
    void setBufferDelay(double ms);
    void setCodec(protocol::VelvaneCodec codec);
    void setOpusBitrate(double bitsPerSecond);
    // The sync-check beat grid guests are told (syncCheckGrid), and its sends: only while live.
    [[nodiscard]] protocol::SyncCheckStateWire syncCheckStateWire() const;
    void broadcastSyncCheckState() override;
    void sendSyncCheckState(const protocol::Uuid& guest);
    [[nodiscard]] bool hasOutdatedGuests() const;

    // Headphone monitor. The toggles never monitor or solo a channel that plays this
    // computer's audio (monitorBlockedReason gives the text the control shows instead).
    void selectMonitorChannel(VelvaneChannel channel);
    [[nodiscard]] std::optional<std::string_view> monitorBlockedReason(VelvaneChannel channel) const;
    [[nodiscard]] std::optional<VelvaneChannel> monitoredChannel() const;
    [[nodiscard]] bool isMonitoringOtherChannel(VelvaneChannel channel) const;
    void toggleMonitor(VelvaneChannel channel);
    [[nodiscard]] bool isMonitorMuted(VelvaneChannel channel) const;
    void toggleMonitorMute(VelvaneChannel channel);
    [[nodiscard]] bool isMonitorSoloed(VelvaneChannel channel) const;
    void toggleMonitorSolo(VelvaneChannel channel);
    [[nodiscard]] bool monitorInUse() const;
    // What a channel page draws: the monitor's own spectrum (what this computer plays) while
    // the channel is heard, else the channel's (a new empty one when there is none).
    [[nodiscard]] std::shared_ptr<audio::PlaybackSpectrum> spectrum(VelvaneChannel channel) const;
    // The heard channel switched to this computer's audio: the monitor goes off, silently.
    void monitorAutoOff(VelvaneChannel channel);
    // While the monitor is on: starts the player on the sources queue; "Monitor: …" in
    // lastError when it cannot; measures the listener delay the first time and whenever the
    // output's latency moved by more than 0.05 ms.
    void startMonitor();
    // Stops the player (not the monitor setting): the last channel stopped, click mode, party end.
    void stopMonitorPlayer() override;
    // Any queue: the headphone monitor's player; none before preparation or without an output.
    [[nodiscard]] std::shared_ptr<audio::HostMonitorPlayer> monitorPlayer() const override;

    // Sync tools. performSyncTool returns true only for copyDiagnostics (the panel then shows
    // "Copied"). None of them sets an error text itself.
    bool performSyncTool(SyncToolsAction action, std::optional<VelvaneChannel> channel = std::nullopt);
    void resyncMyself();
    // Measures the output's latency and device name on the sources queue (monitor on or off).
    void recalculateHeadphoneDelay() override;
    // Only while live.
    void republishBonjour();
    // One capture restart at a time, however often it is asked for.
    void restartAudio();
    // The safe source to the focused channel, else every streaming channel, else the monitored
    // one. Its file is opened first (sources queue): a file that cannot be read switches
    // nothing and is reported on those channels in the status and lastError.
    void switchToSafeSource();
    // The six-part report to the clipboard (none in the environment: nothing is copied).
    void copyDiagnostics();
    [[nodiscard]] std::string diagnosticsText() const;

    // --- Guests, moderation, reactions, published lists (main queue) ---
    // While live: the live-channel mask to the core, which announces it only when it changed.
    void reannounceChannelsLive() override;
    // The published guests of a channel, in roster order.
    [[nodiscard]] std::vector<GuestInfo> guests(VelvaneChannel on) const;
    // Guests whose playback drifts: drift corrections or render stalls, or more than 7 late frames.
    [[nodiscard]] std::vector<GuestInfo> driftingGuests() const;
    [[nodiscard]] std::vector<GuestInfo> weakConnectionGuests() const;
    // The room's sync grade from the drifting and the subscribed guests.
    [[nodiscard]] GuestSyncQuality overallSyncQuality() const;
    // Mutes or unmutes the guest on the channel (the card shows it at once); "guest-mute" or
    // "guest-unmute" in the party log. A guest who left is harmless.
    void toggleGuestMute(const GuestInfo& guest, VelvaneChannel channel);
    // Told, removed and refused for the kick cooldown; gone from the roster at once, no leave.
    void kickGuest(const GuestInfo& guest);
    void resyncGuest(const GuestInfo& guest, VelvaneChannel channel);
    // Every guest of the channel; false (and nothing sent) within 10 s of the channel's last.
    bool resyncEveryone(VelvaneChannel channel, platform::WallTime now);
    // The channel's last resync of everyone this party (the channel page's pause).
    [[nodiscard]] std::optional<platform::WallTime> lastChannelResyncAt(VelvaneChannel channel);
    [[nodiscard]] extras::MiniGamePartySuperlatives partySuperlatives() const;
    // A guestMute, guestKick or guestHardResync from DJ `dj`, carried out only while the DJ
    // holds a seat and only on guests of that seat's channel; anything else is dropped.
    void handleDJGuestModeration(const protocol::Uuid& dj, const protocol::VelvaneMessage& message) override;
    // The name moderation lines use: the roster's display name, else the last one seen this
    // party, else "Guest".
    [[nodiscard]] std::string moderatedName(const protocol::Uuid& guest) const;
    // The party log as the export writes it, dated now.
    [[nodiscard]] std::string partyLogExportText() const;
    // Reactions. receiveReaction and flushReactions run on the reactions queue.
    void receiveReaction(const protocol::Uuid& guest, const std::string& emoji, std::uint8_t channel);
    void flushReactions();
    // Any queue: listener counts from the core's own guest table (none between parties: 0s).
    [[nodiscard]] protocol::VelvaneCrowdSnapshot crowdCounts() const;
    void addReactionBubble(const std::string& emoji, VelvaneChannel channel);
    // The bubbles the intake took since the last drain, then the summary.
    void drainReactionBubbles() override;
    // Paced: at most one publication per 0.25 s; a sooner call joins the next one.
    void publishReactionSummary() override;
    void pruneReactionBubbles();
    [[nodiscard]] std::uint64_t reactionBubbleSerial() const;
    [[nodiscard]] std::uint64_t reactionSummaryPublications() const;
    // Any queue: the reactions' way in (the wiring holds it weakly).
    [[nodiscard]] std::shared_ptr<ReactionIntake> reactionIntake() const { return reactionIntake_; }

    // --- Crowd Queue, song requests, test tracks, chosen file (main queue) ---
    // Rebuilds queueSnapshot from the queue engine, the channels and the library.
    void publishCrowdQueueSnapshot() override;
    // While live: the queue's state to every guest and DJ, 2 copies (channel 255 for none).
    void broadcastQueueState() override;
    // Gives the Crowd Queue player the now-playing song's file (none when nothing plays);
    // skipCurrent abandons the song it is playing at once. A song whose file has left the
    // library is ended first and the next one tried (the queue is then republished).
    void loadCrowdQueueSongIntoPlayer(bool skipCurrent) override;
    // Posts the advance to the queue-control queue: the song playing now ends, the best
    // waiting one follows and the player skips to it; the day log says which ("none").
    void skipCrowdQueueSong(const std::string& reason);
    // Gives the player this file (none: silence until a song comes), skipping as asked.
    void handCrowdQueuePlayer(std::optional<std::filesystem::path> file, bool skipCurrent) override;
    // The queue changed: publishCrowdQueueSnapshot, then broadcastQueueState.
    void crowdQueueChanged() override;
    // Posts an approved request's song to the queue-control queue (forced past the guest's
    // limit); the queue is republished and a song that starts now goes to the player.
    void queueApprovedSong(extras::Song song, const protocol::Uuid& guest, std::string name) override;
    // Main queue: the part the network's Crowd Queue closures post to (they hold it weakly).
    [[nodiscard]] std::weak_ptr<CrowdQueueCommands> crowdQueueCommands() const { return crowdCommands_; }
    // A party begins: the Crowd Queue starts idle (published so) and takes only this party's
    // commands from now on.
    void beginCrowdQueueParty() override;
    // A party ends: its Crowd Queue work still queued is dropped, and the queue and the
    // per-guest limits are reset behind it on the queue-control queue.
    void endCrowdQueueParty() override;
    // Any queue: the file of the song the queue plays now, none when idle or not in the library.
    [[nodiscard]] std::optional<std::filesystem::path> crowdQueueNowPlayingFile() const;
    // Posts the removal to the queue-control queue; the playing song makes the player skip.
    void removeCrowdQueueSong(const protocol::Uuid& songID);
    // The party's song requests of one channel, in published order.
    [[nodiscard]] std::vector<extras::SongRequestItem> songRequests(VelvaneChannel channel) const;
    void setAcceptingRequests(bool accepting, VelvaneChannel channel);
    // Queues the matching library song for the requester (when one matches), logs, removes
    // the request and tells guests and DJs it is done.
    void approveSongRequest(const extras::SongRequestItem& item);
    void skipSongRequest(const extras::SongRequestItem& item, bool logEvent);
    // Republishes songRequests from the request store, highest count first.
    void publishSongRequests();
    // Guests whose song requests count against their limit now.
    [[nodiscard]] std::size_t songRequestGuestCount() const;
    // While live: to every guest and DJ, 2 copies.
    void broadcastSongRequest(const protocol::SongRequestWire& record);
    // A songRequest record from the network (no sender is known: the core has checked that
    // a registered DJ's id came from that DJ's address).
    void handleSongRequest(const protocol::SongRequestWire& record) override;
    // Test tracks, chosen file, music folder.
    [[nodiscard]] std::vector<std::pair<protocol::Uuid, std::string>> testTrackChoices() const;
    [[nodiscard]] std::optional<std::filesystem::path> filePanelStartURL() const;
    void chooseFile(const std::filesystem::path& file, std::optional<VelvaneChannel> channel);
    void addTestTracks(const std::vector<std::filesystem::path>& files);
    void renameTestTrack(const protocol::Uuid& id, std::string_view name);
    void removeTestTrack(const protocol::Uuid& id);
    void saveTestTracks();
    // Stores and rescans the folder on the sources queue; scan progress in crowdQueueScan.
    void setCrowdQueueFolder(const std::filesystem::path& folder);
    [[nodiscard]] std::string crowdQueueLibraryLabel() const;
    // Any queue: the scan running now, or the last one.
    [[nodiscard]] extras::ScanProgress crowdQueueScan() const;
    [[nodiscard]] std::optional<std::filesystem::path> fileURL(const protocol::VelvaneAudioSource& source) const;
    // Stops every channel playing the source and sets it to off.
    void releaseSource(const protocol::VelvaneAudioSource& source);

    // --- DJ seats (main queue) ---
    // Takes the DJ off `channel`: djDecision 3 (takenBack), the channel stops, its caption and
    // recent frames go; with restartHostSource the host's own source starts there again (also
    // when no DJ held it).
    void takeChannelBack(VelvaneChannel channel, bool restartHostSource);
    // Each DJ channel streams while its DJ is live and not paused; a change republishes the
    // audio snapshot and reconciles the sources.
    void touchDJ(const protocol::Uuid& dj) override { djSeats().touch(dj); }
    [[nodiscard]] bool refreshDJLiveness(std::uint64_t nowNs) override {
        return !djSeats().refreshLiveness(nowNs).empty();
    }
    void syncDJChannelStreaming() override;
    // While live, each seated DJ gets djChannelInfo about its channel.
    void sendChannelInfoToDJs() override;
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
    // The 1 s prune while live: DJs unheard for 5 s leave. A pending one leaves as if it said
    // goodbye; a seated one's seat ends with djDecision 3 (hostDenied), in case it still hears.
    void pruneStaleDJs();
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
    // The first relayed frame of a DJ's live run: the DJ and its channel live, the firstAudio
    // log line, streaming flags, lists.
    void djAudioStarted(const protocol::Uuid& dj, const DJRelayOutcome& outcome);
    // Audio queue (tests): whether the channel has a DJ Opus decoder now.
    [[nodiscard]] bool hasDJDecoder(VelvaneChannel channel) const { return djRelay_->hasDecoder(channel); }
    [[nodiscard]] std::uint64_t oversizedDJFrames() const noexcept { return djRelay_->oversizedDrops(); }

    [[nodiscard]] EngineShared& shared() noexcept { return *shared_; }
    // Main queue: the DJ roster and seats.
    [[nodiscard]] dj::HostDJSeats& djSeats() noexcept override { return *djSeats_; }
    [[nodiscard]] const dj::HostDJSeats& djSeats() const noexcept { return *djSeats_; }
    [[nodiscard]] const HostEngineEnvironment& environment() const noexcept { return env_; }
    [[nodiscard]] const EngineQueues& queues() const noexcept { return queues_; }
    [[nodiscard]] platform::TaskQueue& mainQueue() const noexcept { return env_.mainQueue; }

    // The parts' interfaces the engine implements beyond the operations above (main queue).
    void resetReactions() override;
    void resetSongRequests() override;
    [[nodiscard]] std::shared_ptr<const ReactionTotals> reactionTotals() const override;
    [[nodiscard]] std::function<std::optional<std::filesystem::path>()> makeCrowdQueueNext() override;

private:
    explicit HostEngine(HostEngineEnvironment environment);
    void restoreMusicFolder();
    void startClickPlayer();
    void accountListening(platform::WallTime until);
    [[nodiscard]] std::weak_ptr<CrowdQueueOutlet> crowdOutlet() {
        return std::static_pointer_cast<CrowdQueueOutlet>(shared_from_this());
    }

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

    // Each area's parts, made by their default initializers (after the members above).
    // --- Send path ---
    // The audio queue's part; its posted jobs hold it weakly.
    const std::shared_ptr<SendPath> sendPath_ = std::make_shared<SendPath>(queues_.audio, shared_);
    const std::unique_ptr<SendPathGuestCount> sendPathGuestCount_ =
        std::make_unique<SendPathGuestCount>(core_.published(), sendPath_);

    // --- Channel sources and channel control ---
    // Main queue: a source failed; every channel streaming it stops, and `text` (when given)
    // becomes lastError and the status.
    void sourceFailed(const protocol::VelvaneAudioSource& source, const std::optional<std::string>& text) override;
    const std::unique_ptr<ChannelSources> sources_ = std::make_unique<ChannelSources>(
        core_, *this,
        [this](const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm, std::uint64_t mediaTimeNs) {
            sendFrame(source, pcm, mediaTimeNs);
        },
        click_);

    // --- Click mode, stream settings, headphone monitor, sync tools ---
    void finishSafeSourceSwitch(const protocol::VelvaneAudioSource& safe, const std::vector<VelvaneChannel>& targets,
                                const std::optional<std::string>& failure);
    const std::unique_ptr<ClickMode> clickMode_ = std::make_unique<ClickMode>(core_, *session_, click_);
    const std::unique_ptr<HeadphoneMonitor> monitor_ = std::make_unique<HeadphoneMonitor>(core_, *this);

    // --- Guests, moderation, reactions, published lists ---
    const std::shared_ptr<ReactionIntake> reactionIntake_ = std::make_shared<ReactionIntake>(shared_, queues_.reactions, main_);
    const std::unique_ptr<ReactionBoard> reactionBoard_ =
        std::make_unique<ReactionBoard>(core_, reactionIntake_, env_.bubbleRandom);
    const std::unique_ptr<ChannelResyncCooldown> resyncCooldown_ = std::make_unique<ChannelResyncCooldown>(main_);

    // --- Crowd Queue, song requests, test tracks, chosen file ---
    // Crowd Queue messages and skips, on the queue-control queue; the network's closures
    // hold it weakly.
    const std::shared_ptr<CrowdQueueCommands> crowdCommands_ =
        std::make_shared<CrowdQueueCommands>(shared_, folderSource_, queues_.queueControl, main_);
    const std::unique_ptr<SongRequestDesk> requestDesk_ =
        std::make_unique<SongRequestDesk>(core_, *this, folderSource_);
    const std::unique_ptr<TrackLibrary> trackLibrary_ = std::make_unique<TrackLibrary>(core_, *this, folderSource_);

    // --- DJ seats ---
    // After a DJ moved or swapped: the snapshot, the sources, the lists, the channels' streaming,
    // the live mask and the DJs' channel info, in that order.
    void republishAfterSeatMove();
    const std::unique_ptr<dj::HostDJSeats> djSeats_ = std::make_unique<dj::HostDJSeats>(
        main_, env_.hostClock, env_.wallClock, shared_->djSeatBoard, shared_->djHeardAudio);
    const std::shared_ptr<DJRelay> djRelay_ = std::make_shared<DJRelay>(queues_.audio, shared_);
    void sendDJDecision(const protocol::Uuid& dj, protocol::DJDecisionStatus status,
                        std::optional<VelvaneChannel> channel, dj::DJDecisionReason reason);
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

    // --- Timers (after every part they reach) ---
    const std::unique_ptr<EngineTimers> timers_ = std::make_unique<EngineTimers>(core_, *this, reactionIntake_);
};

}  // namespace velvane::engine
