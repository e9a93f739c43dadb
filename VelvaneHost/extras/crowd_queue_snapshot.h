#pragma once
// What the window and the guests see of the Crowd Queue, and its wire record. The host
// engine fills a snapshot from the queue engine's contents, the library and its channels, and
// turns it into the queueState record it broadcasts. Plain values.

#include <optional>
#include <string>
#include <vector>

#include "extras/crowd_queue_engine.h"
#include "extras/crowd_queue_item.h"
#include "extras/song.h"
#include "protocol/channel.h"
#include "protocol/crowd_queue_wire.h"

namespace velvane::extras {

struct CrowdQueueSnapshot {
    std::optional<CrowdQueueItem> nowPlaying;
    std::vector<CrowdQueueItem> upNext;  // play order: the first plays next
    bool libraryReady = false;           // the music folder holds at least one song
    std::string folderName;              // "" when no folder is chosen
    std::optional<protocol::VelvaneChannel> enabledChannel;  // the channel playing the Crowd Queue
    bool streaming = false;              // that channel is streaming

    friend bool operator==(const CrowdQueueSnapshot&, const CrowdQueueSnapshot&) = default;
};

// The snapshot of the queue engine's contents with the other four fields given.
[[nodiscard]] CrowdQueueSnapshot makeCrowdQueueSnapshot(CrowdQueueContents contents, bool libraryReady,
                                                        std::string folderName,
                                                        std::optional<protocol::VelvaneChannel> enabledChannel,
                                                        bool streaming);

[[nodiscard]] protocol::CrowdQueueSongWire songWire(const Song& song);
// The song, the score limited to 16 bits, addedBy and addedByName.
[[nodiscard]] protocol::CrowdQueueItemWire itemWire(const CrowdQueueItem& item);

// The queueState record: channel (255 for none), the flags from the snapshot, now playing and
// every up-next item (the record's writer keeps six).
[[nodiscard]] protocol::CrowdQueueStateWire stateWire(const CrowdQueueSnapshot& snapshot,
                                                      std::optional<protocol::VelvaneChannel> channel);

}  // namespace velvane::extras
