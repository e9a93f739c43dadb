/*
 * Joins the Crowd Queue's command part to the published state, the guests and the player. Skips,
 * removals and approved songs leave through commands_ with a weak outlet to this object, by which
 * the command part can call back. A change is shown in two steps: publishCrowdQueueSnapshot builds
 * the picture from the commands, the library and the channels, then broadcastQueueState sends the
 * picture last published. The party hooks open and close the command part around this, and the
 * song-request calls go on to requests_.
 */
#include "engine/host_crowd.h"

#include "audio/sources/crowd_queue_player.h"
#include "engine/control_rules.h"
#include "engine/engine_core.h"
#include "engine/host_channels.h"
#include "engine/party_session.h"
#include "engine/song_request_desk.h"
#include "extras/crowd_queue_snapshot.h"

#include <algorithm>

namespace velvane::engine {

HostCrowd::HostCrowd(EngineCore& core, Parts parts)
    : core_(core),
      main_(core.mainQueue()),
      session_(parts.session),
      commands_(std::move(parts.commands)),
      requests_(parts.requests),
      library_(std::move(parts.library)),
      channels_(parts.channels) {
    // Comes after every member is set, so a hook called from here on finds the object whole.
    session_.addHooks(*this);
}

std::weak_ptr<CrowdQueueOutlet> HostCrowd::outlet() { return core_.weakTo(static_cast<CrowdQueueOutlet&>(*this)); }

// --- Crowd Queue ---

void HostCrowd::publishCrowdQueueSnapshot() {
    RUN_ON(main_);
    const auto& channels = core_.state().channels.channels;
    const auto crowd = protocol::VelvaneAudioSource::crowdQueue();
    // Asked apart from channelPlaying because a stopped channel keeps its source: a channel set to
    // the Crowd Queue but not started leaves this false.
    const bool streaming = std::any_of(channels.begin(), channels.end(),
                                       [&](const ChannelState& c) { return c.isStreaming && c.source == crowd; });
    // Outside a party the queue is empty, whatever an add that raced the party's end has left in
    // the published contents until the Crowd Queue's own queue resets it.
    const auto contents = commands_->inParty() ? commands_->contents() : extras::CrowdQueueContents{};
    auto snapshot = extras::makeCrowdQueueSnapshot(contents, library_->songCount() > 0, library_->folderName(),
                                                   channelPlaying(channels, crowd), streaming);
    core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.queueSnapshot = std::move(snapshot); });
}

void HostCrowd::broadcastQueueState() {
    RUN_ON(main_);
    const auto& state = core_.state();
    if (state.party.partyPhase != HostPartyPhase::live) return;
    // The channel is looked up afresh, while the rest of the message comes from the stored
    // snapshot.
    const auto channel = channelPlaying(state.channels.channels, protocol::VelvaneAudioSource::crowdQueue());
    session_.core()->broadcast(
        protocol::VelvaneMessage::QueueState{extras::stateWire(state.party.queueSnapshot, channel)}, 2);
}

void HostCrowd::crowdQueueChanged() {
    RUN_ON(main_);
    // Must come first: the broadcast reads queueSnapshot from the state, so the other order would
    // send guests the picture from before the change.
    publishCrowdQueueSnapshot();
    broadcastQueueState();
}

void HostCrowd::loadCrowdQueueSongIntoPlayer(bool skipCurrent) {
    RUN_ON(main_);
    commands_->loadNowPlaying(skipCurrent, outlet());
}

void HostCrowd::handCrowdQueuePlayer(std::optional<std::filesystem::path> file, bool skipCurrent) {
    RUN_ON(main_);
    // With no player built yet the file is simply dropped; an empty file is still passed on, since
    // it tells the player to fall silent.
    if (auto player = channels_.crowdQueuePlayer()) player->load(std::move(file), skipCurrent);
}

void HostCrowd::skipCrowdQueueSong(const std::string& reason) {
    RUN_ON(main_);
    commands_->postSkip(reason, outlet());
}

void HostCrowd::removeCrowdQueueSong(const protocol::Uuid& songID) {
    RUN_ON(main_);
    commands_->postRemoval(songID, outlet());
}

void HostCrowd::queueApprovedSong(extras::Song song, const protocol::Uuid& guest, std::string name) {
    RUN_ON(main_);
    commands_->postForcedAdd(std::move(song), guest, std::move(name), outlet());
}

void HostCrowd::partyOpening() {
    RUN_ON(main_);
    // Before the snapshot, which takes the commands' contents only once inParty() is true.
    commands_->beginParty();
    publishCrowdQueueSnapshot();
}

void HostCrowd::partyStarting() {
    RUN_ON(main_);
    requests_.reset();
}

void HostCrowd::partyEnding() {
    RUN_ON(main_);
    commands_->endParty();
    // A command under way as the party ended may publish its change after the contents were
    // cleared here; the reset queued behind it undoes that, and behind the reset the picture
    // is published again.
    core_.queues().queueControl.post([outlet = outlet(), &main = main_] {
        main.post([outlet] {
            if (auto target = outlet.lock()) target->crowdQueueChanged();
        });
    });
    requests_.reset();
    // Shows the closed queue at once, without waiting for the round trip through the queue-control
    // queue posted above.
    publishCrowdQueueSnapshot();
}

std::optional<std::filesystem::path> HostCrowd::nextCrowdQueueURL() { return commands_->nextForPlayer(outlet()); }

std::function<std::optional<std::filesystem::path>()> HostCrowd::makeCrowdQueueNext() {
    RUN_ON(main_);
    // The player's thread asks: the closure holds the command part and the outlet weakly.
    return [commands = std::weak_ptr<CrowdQueueCommands>(commands_),
            outlet = outlet()]() -> std::optional<std::filesystem::path> {
        // The lock keeps the command part alive for the length of the call; once it is gone the
        // player gets no file and waits.
        auto part = commands.lock();
        if (!part) return std::nullopt;
        return part->nextForPlayer(outlet);
    };
}

std::optional<std::filesystem::path> HostCrowd::crowdQueueNowPlayingFile() const { return commands_->nowPlayingFile(); }

extras::ScanProgress HostCrowd::crowdQueueScan() const { return library_->lastProgress(); }

// --- Song requests ---

std::vector<extras::SongRequestItem> HostCrowd::songRequests(VelvaneChannel channel) const {
    RUN_ON(main_);
    std::vector<extras::SongRequestItem> items;
    // Reads the published list, not the desk, and returns copies, so a caller may keep them while
    // requests change; a channel without requests gives an empty list.
    for (const auto& item : core_.state().party.songRequests) {
        if (item.channel == channel) items.push_back(item);
    }
    return items;
}

void HostCrowd::setAcceptingRequests(bool accepting, VelvaneChannel channel) {
    requests_.setAccepting(accepting, channel);
}
void HostCrowd::approveSongRequest(const extras::SongRequestItem& item) { requests_.approve(item); }
void HostCrowd::skipSongRequest(const extras::SongRequestItem& item, bool logEvent) { requests_.skip(item, logEvent); }
void HostCrowd::clearSongRequests(VelvaneChannel channel) { requests_.clearChannel(channel); }
std::size_t HostCrowd::songRequestGuestCount() const { return requests_.trackedGuestCount(); }
void HostCrowd::broadcastSongRequest(const protocol::SongRequestWire& record) { requests_.broadcast(record); }
void HostCrowd::handleSongRequest(const protocol::SongRequestWire& record) { requests_.handle(record); }

}  // namespace velvane::engine
