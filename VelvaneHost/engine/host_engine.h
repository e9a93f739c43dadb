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

#include "engine/click_mode.h"
#include "engine/engine_environment.h"
#include "engine/engine_shared.h"
#include "engine/guest_roster.h"
#include "engine/headphone_monitor.h"
#include "engine/published_state.h"
#include "engine/roster_collator.h"
#include "engine/sync_tools_model.h"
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
class PlaybackSpectrum;
}  // namespace velvane::audio
namespace velvane::extras {
class LocalFolderSource;
class LocaleCollator;
}  // namespace velvane::extras

namespace velvane::engine {

class PartySession;
class EngineTimers;
class ClickMode;
class HeadphoneMonitor;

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
    // Any queue: the spectrum the send path feeds for the channel; none when it has none.
    [[nodiscard]] std::shared_ptr<audio::PlaybackSpectrum> channelSpectrum(VelvaneChannel channel) const;

    // --- Channel sources and channel control (main queue) ---
    void reconcileSources();
    void startChannel(VelvaneChannel channel);
    void stopChannel(VelvaneChannel channel);
    void setSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel);
    void chooseSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel);
    [[nodiscard]] std::int64_t listenerCount(VelvaneChannel channel) const;
    // Any queue: the native sample rate last seen by the source's object (48000 when none).
    [[nodiscard]] double sourceSampleRate(const protocol::VelvaneAudioSource& source) const;
    // Any queue, and safe to keep after the engine is gone: a reader of the sync-check click's
    // start (host ns of beat 0 of its current run; 0 while stopped). Empty: always 0.
    [[nodiscard]] std::function<std::uint64_t()> syncCheckStartNsReader() const;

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
    void broadcastSyncCheckState();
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
    void stopMonitorPlayer();
    // Any queue: the headphone monitor's player; none before preparation or without an output.
    [[nodiscard]] std::shared_ptr<audio::HostMonitorPlayer> monitorPlayer() const;

    // Sync tools. performSyncTool returns true only for copyDiagnostics (the panel then shows
    // "Copied"). None of them sets an error text itself.
    bool performSyncTool(SyncToolsAction action, std::optional<VelvaneChannel> channel = std::nullopt);
    void resyncMyself();
    // Measures the output's latency and device name on the sources queue (monitor on or off).
    void recalculateHeadphoneDelay();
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
    void reannounceChannelsLive();
    // Guests whose playback drifts: drift corrections or render stalls, or more than 7 late frames.
    [[nodiscard]] std::vector<GuestInfo> driftingGuests() const;
    // The room's sync grade from the drifting and the subscribed guests.
    [[nodiscard]] GuestSyncQuality overallSyncQuality() const;
    // The party log as the export writes it, dated now.
    [[nodiscard]] std::string partyLogExportText() const;
    // A hard resync of every guest on the channel; false (nothing sent) within 10 s of the last.
    bool resyncEveryone(VelvaneChannel channel, platform::WallTime now);

    // --- Crowd Queue, song requests, test tracks, chosen file (main queue) ---
    void publishCrowdQueueSnapshot();
    void broadcastQueueState();
    void loadCrowdQueueSongIntoPlayer(bool skipCurrent);
    void skipCrowdQueueSong(const std::string& reason);

    // --- DJ seats (main queue) ---
    void takeChannelBack(VelvaneChannel channel, bool restartHostSource);
    void syncDJChannelStreaming();
    void sendChannelInfoToDJs();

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

    // --- Channel sources and channel control ---

    // --- Click mode, stream settings, headphone monitor, sync tools ---
    friend class ClickMode;
    friend class HeadphoneMonitor;
    void finishSafeSourceSwitch(const protocol::VelvaneAudioSource& safe, const std::vector<VelvaneChannel>& targets,
                                const std::optional<std::string>& failure);
    const std::unique_ptr<ClickMode> clickMode_ = std::make_unique<ClickMode>(*this, click_);
    const std::unique_ptr<HeadphoneMonitor> monitor_ = std::make_unique<HeadphoneMonitor>(*this);

    // --- Guests, moderation, reactions, published lists ---

    // --- Crowd Queue, song requests, test tracks, chosen file ---

    // --- DJ seats ---

};

}  // namespace velvane::engine
