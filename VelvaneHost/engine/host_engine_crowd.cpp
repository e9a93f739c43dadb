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
    const bool streaming = std::any_of(channels.begin(), channels.end(),
                                       [&](const ChannelState& c) { return c.isStreaming && c.source == crowd; });
    // Outside a party the queue is empty, whatever an add that raced the party's end has left in
    // the engine until the Crowd Queue's own queue clears it.
    const auto contents =
        crowdCommands_->inParty() ? shared_->queueEngine.contents() : extras::CrowdQueueContents{};
    auto snapshot = extras::makeCrowdQueueSnapshot(contents, folderSource_->songCount() > 0,
                                                   folderSource_->folderName(), channelPlaying(channels, crowd),
                                                   streaming);
    edit(StateGroup::party, [&](HostPublishedState& s) { s.party.queueSnapshot = std::move(snapshot); });
}

void HostEngine::broadcastQueueState() {
    RUN_ON(main_);
    if (state().party.partyPhase != HostPartyPhase::live) return;
    const auto channel = channelPlaying(state().channels.channels, protocol::VelvaneAudioSource::crowdQueue());
    network()->broadcast(protocol::VelvaneMessage::QueueState{extras::stateWire(state().party.queueSnapshot, channel)},
                         2);
}

std::optional<std::filesystem::path> HostEngine::crowdQueueNowPlayingFile() const {
    const auto playing = shared_->queueEngine.nowPlaying();
    if (!playing) return std::nullopt;
    return folderSource_->fileForSong(playing->song.id);
}

void HostEngine::loadCrowdQueueSongIntoPlayer(bool skipCurrent) {
    RUN_ON(main_);
    auto playable = playableNowPlaying(shared_->queueEngine.nowPlaying(), *shared_, *folderSource_);
    if (playable.skipped > 0) {
        publishCrowdQueueSnapshot();
        broadcastQueueState();
    }
    std::optional<std::filesystem::path> file;
    if (playable.song) file = std::move(playable.song->file);
    handCrowdQueuePlayer(std::move(file), skipCurrent);
}

void HostEngine::handCrowdQueuePlayer(std::optional<std::filesystem::path> file, bool skipCurrent) {
    RUN_ON(main_);
    if (auto player = crowdQueuePlayer()) player->load(std::move(file), skipCurrent);
}

void HostEngine::skipCrowdQueueSong(const std::string& reason) {
    RUN_ON(main_);
    crowdCommands_->postSkip(reason, weak_from_this());
}

void HostEngine::removeCrowdQueueSong(const protocol::Uuid& songID) {
    RUN_ON(main_);
    crowdCommands_->postRemoval(songID, weak_from_this());
}

void HostEngine::beginCrowdQueueParty() {
    RUN_ON(main_);
    crowdCommands_->beginParty();
    publishCrowdQueueSnapshot();
}

void HostEngine::endCrowdQueueParty() {
    RUN_ON(main_);
    crowdCommands_->endParty();
}

std::vector<extras::SongRequestItem> HostEngine::songRequests(VelvaneChannel channel) const {
    RUN_ON(main_);
    std::vector<extras::SongRequestItem> items;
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
