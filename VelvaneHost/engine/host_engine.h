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

#include "engine/engine_environment.h"
#include "engine/crowd_queue_commands.h"
#include "engine/engine_shared.h"
#include "engine/guest_roster.h"
#include "engine/published_state.h"
#include "engine/roster_collator.h"
#include "engine/song_request_desk.h"
#include "engine/track_library.h"
#include "extras/local_folder_source.h"
#include "network/connection_log.h"
#include "network/dns_sd_publisher.h"
#include "network/host_network_callbacks.h"
#include "platform/sequence_checker.h"

#include <filesystem>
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

    // --- Channel sources and channel control (main queue) ---
    void reconcileSources();
    void startChannel(VelvaneChannel channel);
    void stopChannel(VelvaneChannel channel);
    void setSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel);
    void chooseSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel);
    [[nodiscard]] std::int64_t listenerCount(VelvaneChannel channel) const;
    // Any queue: the native sample rate last seen by the source's object (48000 when none).
    [[nodiscard]] double sourceSampleRate(const protocol::VelvaneAudioSource& source) const;
    // A removed test track's player goes (stopped first when running).
    void releaseTestTrackPlayer(const protocol::Uuid& id);
    // The sources themselves, for the parts that steer them (Crowd Queue songs, the click grid).
    [[nodiscard]] std::shared_ptr<audio::CrowdQueuePlayer> crowdQueuePlayer() const;
    // The chosen file's source (a new file is set on it on the sources queue).
    [[nodiscard]] std::shared_ptr<audio::FileAudioSource> chosenFileSource() const;

    // --- Click mode, stream settings, headphone monitor, sync tools (main queue) ---
    void broadcastSyncCheckState();
    void monitorAutoOff(VelvaneChannel channel);
    void startMonitor();
    // Any queue: the headphone monitor's player; none before preparation or without an output.
    [[nodiscard]] std::shared_ptr<audio::HostMonitorPlayer> monitorPlayer() const;

    // --- Guests, moderation, reactions, published lists (main queue) ---
    void reannounceChannelsLive();

    // --- Crowd Queue, song requests, test tracks, chosen file (main queue) ---
    // Rebuilds queueSnapshot from the queue engine, the channels and the library.
    void publishCrowdQueueSnapshot();
    // While live: the queue's state to every guest and DJ, 2 copies (channel 255 for none).
    void broadcastQueueState();
    // Gives the Crowd Queue player the now-playing song's file (none when nothing plays);
    // skipCurrent abandons the song it is playing at once.
    void loadCrowdQueueSongIntoPlayer(bool skipCurrent);
    // Posts the advance to the queue-control queue: the song playing now ends, the best
    // waiting one follows and the player skips to it; the day log says which ("none").
    void skipCrowdQueueSong(const std::string& reason);
    // Gives the player this file (none: silence until a song comes), skipping as asked.
    void handCrowdQueuePlayer(std::optional<std::filesystem::path> file, bool skipCurrent);
    // Main queue: the part the network's Crowd Queue closures post to (they hold it weakly).
    [[nodiscard]] std::weak_ptr<CrowdQueueCommands> crowdQueueCommands() const { return crowdCommands_; }
    // Any queue: the per-guest Crowd Queue message limits are forgotten (a party's end).
    void resetCrowdQueueLimits();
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
    // While live: to every guest and DJ, 2 copies.
    void broadcastSongRequest(const protocol::SongRequestWire& record);
    // A songRequest record from the network (no sender is known: the core has checked that
    // a registered DJ's id came from that DJ's address).
    void handleSongRequest(const protocol::SongRequestWire& record);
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

    // --- Guests, moderation, reactions, published lists ---

    // --- Crowd Queue, song requests, test tracks, chosen file ---
    // Crowd Queue messages and skips, on the queue-control queue; the network's closures
    // hold it weakly.
    const std::shared_ptr<CrowdQueueCommands> crowdCommands_ =
        std::make_shared<CrowdQueueCommands>(shared_, folderSource_, queues_.queueControl, main_);
    const std::unique_ptr<SongRequestDesk> requestDesk_ = std::make_unique<SongRequestDesk>(*this, folderSource_);
    const std::unique_ptr<TrackLibrary> trackLibrary_ = std::make_unique<TrackLibrary>(*this, folderSource_);

    // --- DJ seats ---

};

}  // namespace velvane::engine
