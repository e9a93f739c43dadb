/*
 * Gathers the queue contents and the host's settings into one snapshot value and flattens that
 * into the record sent to guests. The flattening is nested: the state record is made of item
 * records, and each item record holds a song record, so the now-playing song and the up-next songs
 * go through the same conversion.
 */
#include "extras/crowd_queue_snapshot.h"

#include <utility>

namespace velvane::extras {

CrowdQueueSnapshot makeCrowdQueueSnapshot(CrowdQueueContents contents, bool libraryReady, std::string folderName,
                                          std::optional<protocol::VelvaneChannel> enabledChannel, bool streaming) {
    return CrowdQueueSnapshot{std::move(contents.nowPlaying), std::move(contents.upNext), libraryReady,
                              std::move(folderName), enabledChannel, streaming};
}

protocol::CrowdQueueSongWire songWire(const Song& song) {
    return protocol::CrowdQueueSongWire{song.id, song.durationMs, song.title, song.artist};
}

protocol::CrowdQueueItemWire itemWire(const CrowdQueueItem& item) {
    // Passes the two vote counts separately instead of score(), which is unclamped and 64 bits
    // wide.
    return protocol::CrowdQueueItemWire{
        songWire(item.song),
        protocol::CrowdQueueItemWire::clampedScore(static_cast<std::int64_t>(item.up.size()),
                                                   static_cast<std::int64_t>(item.down.size())),
        item.addedBy, item.addedByName};
}

protocol::CrowdQueueStateWire stateWire(const CrowdQueueSnapshot& snapshot,
                                        std::optional<protocol::VelvaneChannel> channel) {
    using Wire = protocol::CrowdQueueStateWire;
    Wire state;
    // The channel is the caller's argument, while the enabled flag below comes from
    // snapshot.enabledChannel, so the two are set independently.
    state.channel = protocol::channelByte(channel);
    state.flags = static_cast<std::uint8_t>((snapshot.enabledChannel ? Wire::kFlagEnabled : 0) |
                                            (snapshot.nowPlaying ? Wire::kFlagNowPlaying : 0) |
                                            (snapshot.libraryReady ? Wire::kFlagLibraryReady : 0) |
                                            (snapshot.streaming ? Wire::kFlagStreaming : 0));
    if (snapshot.nowPlaying) state.nowPlaying = itemWire(*snapshot.nowPlaying);
    state.upNext.reserve(snapshot.upNext.size());
    // Keeps the snapshot's order, so the first record is the song that plays next.
    for (const CrowdQueueItem& item : snapshot.upNext) state.upNext.push_back(itemWire(item));
    return state;
}

}  // namespace velvane::extras
