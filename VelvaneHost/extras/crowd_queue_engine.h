#pragma once
// The Crowd Queue's bookkeeping: the song playing now, the waiting songs with their votes,
// the add and vote rules and the choice of the next song. It plays nothing itself.
//
// Owning queue: the one it is made with (the host engine's queue-control queue, inside
// CrowdQueueCommands); every operation runs there (RUN_ON). Other queues post their adds,
// votes, removals and skips to CrowdQueueCommands and read the contents it publishes; none
// calls this engine. No operation calls the music-folder library.
//
// Invariants between operations: a song id occurs at most once among now playing and
// waiting; when nothing plays, nothing waits.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extras/crowd_queue_item.h"
#include "platform/sequence_checker.h"

namespace velvane::extras {

enum class CrowdQueueAddResult : std::uint8_t {
    startedNow = 0,    // the queue was idle; the song plays now
    queued = 1,        // appended to the waiting list
    upvoted = 2,       // already waiting: the adder's vote became an up vote
    guestHasSong = 3,  // refused: the guest already has a song waiting (not forced)
    nowPlaying = 4,    // refused: the song is playing now
};

// What the queue holds: a copy of now playing and of the waiting list in play order.
struct CrowdQueueContents {
    std::optional<CrowdQueueItem> nowPlaying;
    std::vector<CrowdQueueItem> upNext;
    friend bool operator==(const CrowdQueueContents&, const CrowdQueueContents&) = default;
};

class CrowdQueueEngine {
public:
    explicit CrowdQueueEngine(platform::TaskQueue& queue) : queue_(queue) {}
    CrowdQueueEngine(const CrowdQueueEngine&) = delete;
    CrowdQueueEngine& operator=(const CrowdQueueEngine&) = delete;

    // Idle, with the add stamp back at 0.
    void reset();
    // A guest's add (forced false) or an approved request (forced true). Results 3 and 4
    // change nothing.
    CrowdQueueAddResult add(const Song& song, const protocol::Uuid& guest, const std::string& name, bool forced);
    // True when the removed song was playing; the best waiting song then plays at once.
    // Otherwise every waiting item of that song goes and the result is false.
    bool remove(const protocol::Uuid& songID);
    // The value's sign counts. False, changing nothing, when the song neither plays nor waits.
    bool vote(const protocol::Uuid& songID, const protocol::Uuid& guest, std::int8_t value);
    // Withdraws every vote (the adders' own up votes included) of a guest for whom `counts`
    // is false, such as a guest that left the party; true when any vote went. `counts` runs
    // on the owning queue and must not wait for another.
    bool keepVotesOf(const std::function<bool(const protocol::Uuid&)>& counts);
    // Plays the best waiting song when nothing plays (the operations above do this themselves).
    void advanceIfIdle();
    // The finish-current sequence, as one step: the song now playing ends, the
    // best waiting song (if any) takes its place and is returned.
    std::optional<CrowdQueueItem> finishCurrent();
    // The same, only while `songID` is the song now playing (a caller that found it cannot be
    // played ends it without ending a song another thread has started meanwhile). Returns the
    // song now playing afterwards.
    std::optional<CrowdQueueItem> finishIfPlaying(const protocol::Uuid& songID);

    [[nodiscard]] CrowdQueueContents contents() const;
    [[nodiscard]] std::optional<CrowdQueueItem> nowPlaying() const;

private:
    void playBestIfIdle() VELVANE_REQUIRES(queue_);

    platform::TaskQueue& queue_;
    std::optional<CrowdQueueItem> nowPlaying_ VELVANE_GUARDED_BY(queue_);
    std::vector<CrowdQueueItem> waiting_ VELVANE_GUARDED_BY(queue_);  // in order of adding
    std::uint64_t stamp_ VELVANE_GUARDED_BY(queue_) = 0;
};

}  // namespace velvane::extras
