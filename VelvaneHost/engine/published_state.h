#pragma once
// What the engine shows: plain values owned by the main queue, grouped as the window reads
// them (party, channels, guests, DJs, logs, status texts), and one observer interface that is
// told which group changed after each change.
//
// Owning queue: main. Every read and every edit runs there; the observer is called there,
// after the edit, never while one is in progress. Other queues never read these values: the
// ones they need are copied under a lock (SharedPartyValues, refreshed after every edit of the
// party or channels group) so a reader off the main queue always sees the latest published
// copy and never a half-written one.

#include "dj/host/remote_dj_info.h"
#include "engine/guest_info.h"
#include "engine/support_values.h"
#include "engine/test_track_registry.h"
#include "extras/crowd_queue_snapshot.h"
#include "extras/party_log_export.h"
#include "extras/reaction_summary.h"
#include "extras/song_request_item.h"
#include "network/connection_log.h"
#include "network/network_link.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "protocol/audio_source.h"
#include "protocol/host_send_metrics.h"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvane::engine {

enum class HostPartyPhase { setup, live, ended };
enum class HostMode { click = 0, live = 1 };
[[nodiscard]] std::string_view rawValue(HostPartyPhase phase) noexcept;  // "setup", "live", "ended"
[[nodiscard]] std::optional<HostPartyPhase> partyPhaseFromRaw(std::string_view text) noexcept;

struct ChannelState {
    VelvaneChannel channel = VelvaneChannel::red;
    protocol::VelvaneAudioSource source;
    bool isStreaming = false;
    std::uint32_t sequence = 0;
    bool multicast = false;
    // The channel's own file for the chosen-file source: each channel keeps the file chosen for
    // it, so a file chosen for another channel never changes what this one plays. Set when the
    // channel is given the chosen-file source (the chosen file of that moment) or a file of its
    // own; none until then (the chosen file stands in).
    std::optional<std::filesystem::path> file;
    std::string fileTitle;
    friend bool operator==(const ChannelState&, const ChannelState&) = default;
};

// Red, green, blue: each off, not streaming, sequence 0, no multicast, no file of its own.
[[nodiscard]] std::array<ChannelState, 3> initialChannels();

// The source whose frames a channel sends: for the chosen file, the channel's own
// (VelvaneAudioSource::chosenFileOf), else its published source.
[[nodiscard]] protocol::VelvaneAudioSource frameSource(const ChannelState& channel) noexcept;

struct PartyState {
    HostPartyPhase partyPhase = HostPartyPhase::setup;
    std::string draftPartyName;
    std::string partyName;
    std::string advertisedName;  // the name the network actually published
    bool isAdvertising = false;  // the core listens
    int port = 0;
    std::int64_t peakListeners = 0;
    std::optional<platform::WallTime> partyStartedAt;
    std::optional<HostPartySummary> lastSummary;
    HostMode mode = HostMode::click;
    bool isPlaying = false;
    bool showSuperlatives = false;
    std::vector<HostTestTrack> testTracks;
    std::optional<std::filesystem::path> chosenFileURL;
    std::string chosenFileTitle = "Choose file…";
    bool fileChosenRunning = false;
    extras::VelvaneReactionSummary reactionSummary;
    std::map<VelvaneChannel, std::vector<extras::HostReactionBubble>> channelBubbles;
    extras::CrowdQueueSnapshot queueSnapshot;
    std::int64_t queueLibraryCount = 0;
    bool crowdQueueRunning = false;
    std::uint8_t requestAcceptMask = 0;
    std::optional<VelvaneChannel> focusedChannel;
    std::vector<extras::SongRequestItem> songRequests;
    double listenerDelayMs = 0;
    std::string listenerDelayRoute = "Default output";
    std::optional<platform::WallTime> listenerDelayMeasuredAt;
};

struct ChannelsState {
    std::array<ChannelState, 3> channels = initialChannels();
    double bufferDelayMs = 750.0;
    bool hearWhatCrowdHears = false;
    VelvaneChannel monitorChannel = VelvaneChannel::red;
    std::uint8_t monitorMuteMask = 0;
    std::uint8_t monitorSoloMask = 0;
    protocol::VelvaneCodec codec = protocol::VelvaneCodec::opus;
    double opusBitrate = 144000.0;
    std::map<VelvaneChannel, std::string> channelCaptions;
    protocol::HostSendMetrics sendMetrics;
    bool syncCheckRunning = false;
    bool systemCaptureRunning = false;
    bool permissionMissing = false;
    bool permissionNeedsRelaunch = false;
    // What the user can do to let system audio be recorded (start the sound server, connect an
    // output); shown beside the blocked state, empty otherwise.
    std::string recordingAdvice;
    bool isRecordingSent = false;
    std::string sentRecordingStatus;
};

struct GuestsState {
    std::vector<GuestInfo> guests;  // roster order
};

struct DJsState {
    std::vector<dj::RemoteDJInfo> pendingDJs;
    std::vector<dj::RemoteDJInfo> remoteDJs;
    std::optional<dj::DJSwapProposal> pendingDJSwap;
};

struct LogsState {
    static constexpr std::size_t kPartyEventLimit = 2000;
    std::vector<extras::HostPartyLogEvent> partyEvents;
    network::ConnectionLogState connectionLog;
};

// Whether guests find the party by its name: what the setup page and the dashboard's stats row
// say about discovery. In setup only a daemon that does not answer is worth a word; while live,
// where publishing stands (the status text of "Advertising as …" and its kin).
enum class DiscoveryState { quiet, publishing, advertising, notVisible };
struct DiscoveryStatus {
    DiscoveryState state = DiscoveryState::quiet;
    std::string text;  // one sentence for the host user; empty while quiet
    friend bool operator==(const DiscoveryStatus&, const DiscoveryStatus&) = default;
};

struct StatusTexts {
    std::string status = "Starting…";
    // Kept apart from `status`, which a channel's start or stop overwrites: the state of
    // discovery must stay in sight as long as it holds.
    DiscoveryStatus discovery;
    std::optional<std::string> lastError;
    std::optional<std::string> captureAlert;
    network::NetworkLinkDisplay networkStatus;
    std::string connectionHint;
};

struct HostPublishedState {
    PartyState party;
    ChannelsState channels;
    GuestsState guests;
    DJsState djs;
    LogsState logs;
    StatusTexts status;
};

// The file a channel's chosen-file source plays, and its title: the channel's own file, else
// the chosen file (none without either).
[[nodiscard]] std::optional<std::filesystem::path> channelFile(const ChannelState& channel, const PartyState& party);
[[nodiscard]] std::string channelFileTitle(const ChannelState& channel, const PartyState& party);

// The join code and the join QR text of the party's listening port and this machine's IPv4
// address; none before the party listens or without an address.
[[nodiscard]] std::optional<std::string> joinCode(const HostPublishedState& state);
[[nodiscard]] std::optional<std::string> joinPayload(const HostPublishedState& state);

enum class StateGroup { party, channels, guests, djs, logs, status };

// Told on the main queue, after an edit, which group changed.
class EngineStateObserver {
public:
    virtual ~EngineStateObserver() = default;
    virtual void stateChanged(StateGroup group) = 0;
};

// The main queue's values that the network, queue-control and reactions queues need, copied
// whole under one lock after every edit of the party or channels group.
struct SharedPartyValues {
    bool live = false;
    std::array<ChannelState, 3> channels = initialChannels();
    std::map<VelvaneChannel, std::string> channelCaptions;
    extras::CrowdQueueSnapshot queueSnapshot;
    std::uint8_t requestAcceptMask = 0;
    double bufferDelayMs = 750.0;
};

// The lock-guarded copy itself, shared with the closures that run off the main queue.
// With it, the DJs the party lists (waiting or seated), copied after every edit of the djs
// group: the network queue answers the hellos of listed DJs without asking the main queue.
class SharedPartyCell {
public:
    [[nodiscard]] SharedPartyValues get() const;
    void set(SharedPartyValues values);
    // Without copying the values: whether the party lists the DJ.
    [[nodiscard]] bool listsDJ(const protocol::Uuid& dj) const;
    void setListedDJs(std::vector<protocol::Uuid> djs);

private:
    mutable platform::Mutex mutex_;
    SharedPartyValues values_ VELVANE_GUARDED_BY(mutex_);
    std::vector<protocol::Uuid> listedDJs_ VELVANE_GUARDED_BY(mutex_);  // sorted
};

class PublishedState {
public:
    PublishedState(platform::TaskQueue& mainQueue, std::shared_ptr<SharedPartyCell> cell);
    PublishedState(const PublishedState&) = delete;
    PublishedState& operator=(const PublishedState&) = delete;

    // Main queue.
    [[nodiscard]] const HostPublishedState& get() const {
        RUN_ON(main_);
        return state_;
    }
    // Main queue. Applies fn to the whole state, then tells the observers that `group` changed.
    template <class Fn>
    void edit(StateGroup group, Fn&& fn) {
        RUN_ON(main_);
        fn(state_);
        changed(group);
    }
    // Main queue. The observer must stay alive until removed.
    void addObserver(EngineStateObserver* observer);
    void removeObserver(EngineStateObserver* observer);

    // Any thread.
    [[nodiscard]] SharedPartyValues shared() const { return cell_->get(); }

private:
    void changed(StateGroup group);

    platform::TaskQueue& main_;
    HostPublishedState state_ VELVANE_GUARDED_BY(main_);
    std::vector<EngineStateObserver*> observers_ VELVANE_GUARDED_BY(main_);

    const std::shared_ptr<SharedPartyCell> cell_;
};

}  // namespace velvane::engine
