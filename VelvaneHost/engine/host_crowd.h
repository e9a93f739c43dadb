#pragma once
// HostCrowd: what the crowd asks for: the Crowd Queue (its published picture, what guests and
// DJs are told, the player's songs, skips and removals, a party's start and end) and the song
// requests. The queue engine is CrowdQueueCommands' (on the queue-control queue,
// crowd_queue_commands.h); the requests are SongRequestDesk's (song_request_desk.h).
//
// Owning queue: main, unless a method says otherwise. It is the commands' outlet: what they
// hand back arrives here on the main queue, while the engine lives. It answers in private what
// its parts and the others ask of the Crowd Queue (the sources, the track library, the song
// requests), the network's song requests and the party's turns (a party's Crowd Queue opens,
// starts empty and ends with it).

#include "engine/channel_sources.h"
#include "engine/crowd_queue_commands.h"
#include "engine/network_wiring.h"
#include "engine/party_session.h"
#include "engine/song_request_desk.h"
#include "engine/support_values.h"
#include "engine/track_library.h"
#include "extras/local_folder_source.h"
#include "extras/song_request_item.h"
#include "platform/sequence_checker.h"
#include "protocol/song_request_wire.h"
#include "protocol/uuid.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvane::engine {

class EngineCore;
class EngineTestAccess;
class HostChannels;

class HostCrowd final : public CrowdQueueOutlet,
                        public ChannelSources::Crowd,
                        public TrackLibrary::Crowd,
                        public SongRequestDesk::Crowd,
                        public CrowdNetworkEvents,
                        public PartyHooks {
public:
    struct Parts {
        PartySession& session;
        std::shared_ptr<CrowdQueueCommands> commands;
        SongRequestDesk& requests;
        std::shared_ptr<extras::LocalFolderSource> library;
        HostChannels& channels;
    };
    // Registers its hooks.
    HostCrowd(EngineCore& core, Parts parts);
    HostCrowd(const HostCrowd&) = delete;
    HostCrowd& operator=(const HostCrowd&) = delete;

    // --- Crowd Queue ---
    // Posts the advance to the queue-control queue: the song playing now ends, the best
    // waiting one follows and the player skips to it; the day log says which ("none").
    void skipCrowdQueueSong(const std::string& reason);
    // Posts the removal to the queue-control queue; the playing song makes the player skip.
    void removeCrowdQueueSong(const protocol::Uuid& songID);
    // Any queue: the file of the song the queue plays now, none when idle or not in the library.
    [[nodiscard]] std::optional<std::filesystem::path> crowdQueueNowPlayingFile() const;
    // Any queue: the music folder's scan running now, or the last one.
    [[nodiscard]] extras::ScanProgress crowdQueueScan() const;
    // The part the network's Crowd Queue closures post to (they hold it weakly).
    [[nodiscard]] std::weak_ptr<CrowdQueueCommands> crowdQueueCommands() const { return commands_; }
    // Main queue: this outlet, held weakly (it locks only while the engine lives).
    [[nodiscard]] std::weak_ptr<CrowdQueueOutlet> outlet();

    // --- Song requests ---
    // The party's song requests of one channel, in published order.
    [[nodiscard]] std::vector<extras::SongRequestItem> songRequests(VelvaneChannel channel) const;
    void setAcceptingRequests(bool accepting, VelvaneChannel channel);
    // Queues the matching library song for the requester (when one matches), logs, removes
    // the request and tells guests and DJs it is done.
    void approveSongRequest(const extras::SongRequestItem& item);
    void skipSongRequest(const extras::SongRequestItem& item, bool logEvent);
    // The request panel's clear-all: every request of the channel goes, the list is
    // republished, and while live guests and DJs are told the channel was cleared (2 copies
    // under the session id), also when it held none.
    void clearSongRequests(VelvaneChannel channel);

private:
    friend class EngineTestAccess;

    // Any queue (the Crowd Queue player's thread): the next song's file, none to wait.
    [[nodiscard]] std::optional<std::filesystem::path> nextCrowdQueueURL();
    // Guests whose song requests count against their limit now.
    [[nodiscard]] std::size_t songRequestGuestCount() const;
    // While live: to every guest and DJ, 2 copies.
    void broadcastSongRequest(const protocol::SongRequestWire& record);

    // --- What the Crowd Queue's commands, the sources and the library ask ---
    // Rebuilds queueSnapshot from the queue engine, the channels and the library.
    void publishCrowdQueueSnapshot() override;
    // While live: the queue's state to every guest and DJ, 2 copies (channel 255 for none).
    void broadcastQueueState() override;
    // The queue changed: publishCrowdQueueSnapshot, then broadcastQueueState.
    void crowdQueueChanged() override;
    // Gives the Crowd Queue player the now-playing song's file (none when nothing plays);
    // skipCurrent abandons the song it is playing at once. A song whose file has left the
    // library is ended first and the next one tried (the queue is then republished).
    void loadCrowdQueueSongIntoPlayer(bool skipCurrent) override;
    // Gives the player this file (none: silence until a song comes), skipping as asked.
    void handCrowdQueuePlayer(std::optional<std::filesystem::path> file, bool skipCurrent) override;
    // The player's way to ask for its next song; holds the commands and the outlet weakly.
    [[nodiscard]] std::function<std::optional<std::filesystem::path>()> makeCrowdQueueNext() override;
    // Posts an approved request's song to the queue-control queue (forced past the guest's
    // limit); the queue is republished and a song that starts now goes to the player.
    void queueApprovedSong(extras::Song song, const protocol::Uuid& guest, std::string name) override;
    // A songRequest record from the network.
    void handleSongRequest(const protocol::SongRequestWire& record) override;

    // --- The party's turns ---
    // The Crowd Queue starts idle (published so) and takes only this party's commands from
    // now on.
    void partyOpening() override;
    // No song requests.
    void partyStarting() override;
    // The party's Crowd Queue work still queued is dropped, the queue and the per-guest limits
    // are reset behind it on the queue-control queue, the song requests go and the picture is
    // published again.
    void partyEnding() override;

    EngineCore& core_;
    platform::TaskQueue& main_;
    PartySession& session_;
    const std::shared_ptr<CrowdQueueCommands> commands_;
    SongRequestDesk& requests_;
    const std::shared_ptr<extras::LocalFolderSource> library_;
    HostChannels& channels_;
};

}  // namespace velvane::engine
