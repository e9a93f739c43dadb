/*
 * Ties the crowd queue, song requests and track library to the engine, mostly by forwarding calls
 * to the parts that own them. A queue change takes two steps on the main queue: a snapshot is
 * built from the command part's contents and stored in the party state, then guests are sent a
 * message built from that stored snapshot. Storing must therefore come before broadcasting. Queue
 * commands carry the crowd outlet, a weak handle, so a pending job does not keep its target alive.
 */
#include "engine/host_engine.h"

#include "audio/sources/crowd_queue_player.h"
#include "engine/network_wiring.h"
#include "extras/crowd_queue_snapshot.h"

#include <algorithm>

namespace velvane::engine {

void HostEngine::publishCrowdQueueSnapshot() {
    RUN_ON(main_);
    const auto& channels = state().channels.channels;
    const auto crowd = protocol::VelvaneAudioSource::crowdQueue();
    // Both conditions must hold on the same channel. If channel 0 has the crowd queue as its
    // source but is stopped, while channel 1 streams something else, the result is false.
    const bool streaming = std::any_of(channels.begin(), channels.end(),
                                       [&](const ChannelState& c) { return c.isStreaming && c.source == crowd; });
    // Outside a party the queue is empty, whatever an add that raced the party's end has left in
    // the published contents until the Crowd Queue's own queue resets it.
    const auto contents = crowdCommands_->inParty() ? crowdCommands_->contents() : extras::CrowdQueueContents{};
    auto snapshot = extras::makeCrowdQueueSnapshot(contents, folderSource_->songCount() > 0,
                                                   folderSource_->folderName(), channelPlaying(channels, crowd),
                                                   streaming);
    // The lambda moves the local snapshot into the state, so it is spent after this call; later
    // readers go through state().party.queueSnapshot.
    edit(StateGroup::party, [&](HostPublishedState& s) { s.party.queueSnapshot = std::move(snapshot); });
}

void HostEngine::broadcastQueueState() {
    RUN_ON(main_);
    // Outside the live phase nothing is sent, but the snapshot stored by publishCrowdQueueSnapshot
    // stays readable on the host.
    if (state().party.partyPhase != HostPartyPhase::live) return;
    // The playing channel is worked out again here, while the songs come from the stored snapshot.
    // A caller that has just changed the queue must publish first or guests receive the old list.
    const auto channel = channelPlaying(state().channels.channels, protocol::VelvaneAudioSource::crowdQueue());
    network()->broadcast(protocol::VelvaneMessage::QueueState{extras::stateWire(state().party.queueSnapshot, channel)},
                         2);
}

std::optional<std::filesystem::path> HostEngine::crowdQueueNowPlayingFile() const {
    return crowdCommands_->nowPlayingFile();
}

std::function<std::optional<std::filesystem::path>()> HostEngine::makeCrowdQueueNext() {
    RUN_ON(main_);
    // The player's thread asks: the closure holds the command part and the outlet weakly.
    return [commands = std::weak_ptr<CrowdQueueCommands>(crowdCommands_),
            outlet = crowdOutlet()]() -> std::optional<std::filesystem::path> {
        // The lock keeps the command part alive for the length of this one call. Once the part is
        // gone the player gets nullopt, the same answer as having no next file.
        auto part = commands.lock();
        if (!part) return std::nullopt;
        return part->nextForPlayer(outlet);
    };
}

void HostEngine::resetSongRequests() { requestDesk_->reset(); }

void HostEngine::crowdQueueChanged() {
    RUN_ON(main_);
    // This order matters, since broadcastQueueState reads the snapshot that the first call stores.
    publishCrowdQueueSnapshot();
    broadcastQueueState();
}

void HostEngine::loadCrowdQueueSongIntoPlayer(bool skipCurrent) {
    RUN_ON(main_);
    crowdCommands_->loadNowPlaying(skipCurrent, crowdOutlet());
}

void HostEngine::queueApprovedSong(extras::Song song, const protocol::Uuid& guest, std::string name) {
    RUN_ON(main_);
    crowdCommands_->postForcedAdd(std::move(song), guest, std::move(name), crowdOutlet());
}

void HostEngine::handCrowdQueuePlayer(std::optional<std::filesystem::path> file, bool skipCurrent) {
    RUN_ON(main_);
    // Without a crowd queue player the file is dropped rather than kept for later. An empty
    // optional is still passed on, so the player itself decides what having no file means.
    if (auto player = crowdQueuePlayer()) player->load(std::move(file), skipCurrent);
}

void HostEngine::skipCrowdQueueSong(const std::string& reason) {
    RUN_ON(main_);
    crowdCommands_->postSkip(reason, crowdOutlet());
}

void HostEngine::removeCrowdQueueSong(const protocol::Uuid& songID) {
    RUN_ON(main_);
    crowdCommands_->postRemoval(songID, crowdOutlet());
}

void HostEngine::beginCrowdQueueParty() {
    RUN_ON(main_);
    // The party begins before publishing because publishCrowdQueueSnapshot asks inParty() and
    // shows an empty queue when the answer is no.
    crowdCommands_->beginParty();
    publishCrowdQueueSnapshot();
}

void HostEngine::endCrowdQueueParty() {
    RUN_ON(main_);
    crowdCommands_->endParty();
    // A command under way as the party ended may publish its change after the contents were
    // cleared here; the reset queued behind it undoes that, and behind the reset the picture
    // is published again.
    queues_.queueControl.post([outlet = crowdOutlet(), &main = main_] {
        // The second hop is needed because crowdQueueChanged must run on the main queue, while
        // this job runs on the queue control queue. The outlet is locked only after that hop, so a
        // target destroyed in between is skipped.
        main.post([outlet] {
            if (auto target = outlet.lock()) target->crowdQueueChanged();
        });
    });
}

std::vector<extras::SongRequestItem> HostEngine::songRequests(VelvaneChannel channel) const {
    RUN_ON(main_);
    std::vector<extras::SongRequestItem> items;
    // Matches are copied in their published order, so the result stays valid when the state
    // changes later. A channel without requests gives an empty vector.
    for (const auto& item : state().party.songRequests) {
        if (item.channel == channel) items.push_back(item);
    }
    return items;
}

void HostEngine::setAcceptingRequests(bool accepting, VelvaneChannel channel) {
    requestDesk_->setAccepting(accepting, channel);
}
void HostEngine::approveSongRequest(const extras::SongRequestItem& item) { requestDesk_->approve(item); }
void HostEngine::skipSongRequest(const extras::SongRequestItem& item, bool logEvent) {
    requestDesk_->skip(item, logEvent);
}
void HostEngine::publishSongRequests() { requestDesk_->publish(); }
std::size_t HostEngine::songRequestGuestCount() const { return requestDesk_->trackedGuestCount(); }
void HostEngine::broadcastSongRequest(const protocol::SongRequestWire& record) { requestDesk_->broadcast(record); }
void HostEngine::handleSongRequest(const protocol::SongRequestWire& record) { requestDesk_->handle(record); }

std::vector<std::pair<protocol::Uuid, std::string>> HostEngine::testTrackChoices() const {
    return trackLibrary_->testTrackChoices();
}
std::optional<std::filesystem::path> HostEngine::filePanelStartURL() const { return trackLibrary_->filePanelStartURL(); }
void HostEngine::chooseFile(const std::filesystem::path& file, std::optional<VelvaneChannel> channel) {
    trackLibrary_->chooseFile(file, channel);
}
void HostEngine::addTestTracks(const std::vector<std::filesystem::path>& files) { trackLibrary_->addTestTracks(files); }
void HostEngine::renameTestTrack(const protocol::Uuid& id, std::string_view name) {
    trackLibrary_->renameTestTrack(id, name);
}
void HostEngine::removeTestTrack(const protocol::Uuid& id) { trackLibrary_->removeTestTrack(id); }
void HostEngine::saveTestTracks() { trackLibrary_->saveTestTracks(); }
void HostEngine::setCrowdQueueFolder(const std::filesystem::path& folder) {
    trackLibrary_->setCrowdQueueFolder(folder);
}
std::string HostEngine::crowdQueueLibraryLabel() const { return trackLibrary_->libraryLabel(); }
extras::ScanProgress HostEngine::crowdQueueScan() const { return folderSource_->lastProgress(); }
std::optional<std::filesystem::path> HostEngine::fileURL(const protocol::VelvaneAudioSource& source) const {
    return trackLibrary_->fileURL(source);
}
void HostEngine::releaseSource(const protocol::VelvaneAudioSource& source) { trackLibrary_->releaseSource(source); }

}  // namespace velvane::engine
