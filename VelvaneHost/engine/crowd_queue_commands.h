#pragma once
// CrowdQueueCommands: the owner of the Crowd Queue engine. The guests' Crowd Queue messages
// (search, add, vote), the host's skips, removals and approved requests and the player's
// "next song" are handled one at a time on the engine's queue-control queue, so a limiter
// update, a queue change and the library lookups of one message never interleave with
// another's. After each change the queue's contents are published as an immutable picture
// that any queue reads (contents()); nothing else touches the queue engine.
//
// Every message first passes a per-guest limit of 4 a second (searches, adds and votes
// together); a refusal is queueReject reason 4. Limits, adds and votes count for the guest the
// core knows at the sender's address (guest_address_book.h), so ids a phone makes up share
// one guest's limit, one waiting song and one vote per song; the votes of guests that left
// the party are withdrawn at the next roster. Answers and refusals go to the sender alone
// through the party's core. Published state changes only in the blocks posted to the main
// queue, which call the outlet (the engine's snapshot, broadcast and player hand-over).
//
// Reject reasons: 1 guest already has a song waiting, 2 song not in the library, 3 no channel
// plays the Crowd Queue, 4 over the message limit, 5 the song is playing now.
//
// The limiter table is keyed by ids from message bodies: entries with no stamp left in their
// window are swept at most once a second, so ids that change with every message cannot grow
// it beyond the ids of the last two seconds.
//
// Parties: every message, skip and removal carries the party it was posted in (0 between
// parties). Work of a party that has ended is dropped on the queue-control queue, and its
// completions on the main queue, so nothing of one party reaches the next. The party's start
// and end clear the published contents at once and queue a reset of the queue (at the end,
// also of the limiters) behind the work already posted, which undoes a command that was under
// way while the party ended.
//
// Lifetime: the engine holds it; the network's closures and the posted jobs hold it weakly.
// It holds only values, locks and shared owners, so it may be destroyed on any queue.

#include "engine/engine_shared.h"
#include "engine/guest_address_book.h"
#include "extras/crowd_queue_engine.h"
#include "extras/local_folder_source.h"
#include "extras/reaction_rate_limiter.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"
#include "protocol/uuid.h"
#include "protocol/velvane_message.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace velvane::engine {

// What the commands hand back on the main queue (the engine's Crowd Queue side).
class CrowdQueueOutlet {
public:
    virtual ~CrowdQueueOutlet() = default;
    // The queue changed: its picture is republished and told to guests and DJs.
    virtual void crowdQueueChanged() = 0;
    // Gives the player this file (none: silence until a song comes), skipping as asked.
    virtual void handCrowdQueuePlayer(std::optional<std::filesystem::path> file, bool skipCurrent) = 0;
};

// The song now playing and its file, past every song whose file has left the library: such a
// song ends as an unreadable one would and the best waiting song follows, each noted in the
// day log. No song when the queue is idle or went idle.
struct PlayableSong {
    extras::CrowdQueueItem item;
    std::filesystem::path file;
};
struct PlayableOutcome {
    std::optional<PlayableSong> song;
    std::size_t skipped = 0;  // songs ended for want of a file
};

enum class QueueRejectReason : std::uint8_t {
    guestHasSong = 1,
    notInLibrary = 2,
    noCrowdQueueChannel = 3,
    rateLimited = 4,
    nowPlaying = 5,
};

class CrowdQueueCommands : public std::enable_shared_from_this<CrowdQueueCommands> {
public:
    static constexpr std::int64_t kMessagesPerSecond = 4;
    static constexpr std::size_t kSearchSongLimit = 8;
    static constexpr std::uint64_t kSweepIntervalNs = 1'000'000'000;

    CrowdQueueCommands(std::shared_ptr<EngineShared> shared, std::shared_ptr<extras::LocalFolderSource> library,
                       platform::TaskQueue& queue, platform::TaskQueue& main);
    CrowdQueueCommands(const CrowdQueueCommands&) = delete;
    CrowdQueueCommands& operator=(const CrowdQueueCommands&) = delete;

    using Outlet = std::weak_ptr<CrowdQueueOutlet>;

    // Any queue: posts the message to the queue-control queue. Completions reach `outlet` on
    // the main queue.
    void post(protocol::VelvaneMessage message, const protocol::Uuid& sender, std::string name, Outlet outlet);
    // Any queue: posts the advance (the skip of the song playing now).
    void postSkip(std::string reason, Outlet outlet);
    // Any queue: posts the removal of a song; the playing one makes the player skip.
    void postRemoval(const protocol::Uuid& songID, Outlet outlet);
    // Any queue: posts a host-approved request's add (forced: the guest's limit of one waiting
    // song does not apply); a song that starts now goes to the player.
    void postForcedAdd(extras::Song song, const protocol::Uuid& guest, std::string name, Outlet outlet);
    // Main queue, with each roster: posts the withdrawal of every vote of a guest that does
    // not count in `book` (gone from the party, or not the guest of its address).
    void postVoteSweep(std::shared_ptr<const GuestAddressBook> book, Outlet outlet);
    // Main queue: the song now playing to the player. When its file is in the library that is
    // done at once; otherwise the queue-control queue ends it (and every following song
    // without a file) and the outlet gets the song that plays then.
    void loadNowPlaying(bool skipCurrent, const Outlet& outlet);
    // The player's thread: the song that follows the one playing now, as the published
    // contents foresee it (the first waiting song with a file); the advance itself is posted to
    // the queue-control queue, and should it end on another song the player is handed that one.
    // None when nothing waits.
    [[nodiscard]] std::optional<std::filesystem::path> nextForPlayer(const Outlet& outlet);
    // Main queue: a party begins (the queue starts idle) or ends (its work still queued is
    // dropped; the contents read idle at once, and the queue and the limiters are reset on the
    // queue-control queue behind the work already posted).
    void beginParty();
    void endParty();

    // Any queue: the contents as last published.
    [[nodiscard]] extras::CrowdQueueContents contents() const;
    // Any queue: the file of the song playing now, none when idle or not in the library.
    [[nodiscard]] std::optional<std::filesystem::path> nowPlayingFile() const;

    // Queue-control queue. `party`: the party the message was posted in.
    void handle(const protocol::VelvaneMessage& message, const protocol::Uuid& sender, const std::string& name,
                const Outlet& outlet, std::uint64_t party);
    [[nodiscard]] bool allow(const protocol::Uuid& guest);
    void skip(const std::string& reason, const Outlet& outlet, std::uint64_t party);
    [[nodiscard]] std::size_t limiterCount() const;
    // Whether a party is on (any thread).
    [[nodiscard]] bool inParty() const { return currentParty() != 0; }

private:
    // The party now; 0 between parties.
    [[nodiscard]] std::uint64_t currentParty() const { return party_.load(std::memory_order_acquire); }
    [[nodiscard]] bool isCurrent(std::uint64_t party) const { return party != 0 && party == currentParty(); }
    // On the main queue, unless the party has ended meanwhile: fn on the outlet.
    void onMainForParty(const Outlet& outlet, std::uint64_t party, std::function<void(CrowdQueueOutlet&)> fn);
    // The queue's contents changed: the new picture for every queue.
    void publishContents();
    // Queue-control queue, after a change: the contents are published and the outlet hears of
    // it on main; with `handPlayer`, the player gets the song playing now, skipping as asked.
    void changed(const Outlet& outlet, std::uint64_t party, bool handPlayer = false, bool skipCurrent = false);
    [[nodiscard]] PlayableOutcome playableNowPlaying(std::optional<extras::CrowdQueueItem> now);
    void answerSearch(const protocol::Uuid& guest, std::uint8_t channel, std::uint32_t requestID,
                      const std::string& query);
    // `sender` is answered; the song is added for `guest`, the guest it counts as.
    void add(const protocol::Uuid& sender, const protocol::Uuid& guest, const std::string& name, std::uint8_t channel,
             const protocol::Uuid& songID, const Outlet& outlet, std::uint64_t party);
    void reject(const protocol::Uuid& guest, std::uint8_t channel, QueueRejectReason reason);
    [[nodiscard]] std::optional<VelvaneChannel> crowdQueueChannel() const;
    void sweep(std::uint64_t nowNs);
    void clearContents();

    const std::shared_ptr<EngineShared> shared_;
    const std::shared_ptr<extras::LocalFolderSource> library_;
    platform::TaskQueue& queue_;
    platform::TaskQueue& main_;
    extras::CrowdQueueEngine crowdQueue_ VELVANE_GUARDED_BY(queue_){queue_};
    std::unordered_map<protocol::Uuid, extras::VelvaneReactionRateLimiter> limiters_ VELVANE_GUARDED_BY(queue_);
    std::uint64_t lastSweepNs_ VELVANE_GUARDED_BY(queue_) = 0;
    // Written on the main queue only; read on the network and queue-control queues.
    std::atomic<std::uint64_t> party_{0};
    std::uint64_t lastParty_ VELVANE_GUARDED_BY(main_) = 0;

    mutable platform::Mutex contentsMutex_;
    std::shared_ptr<const extras::CrowdQueueContents> contents_ VELVANE_GUARDED_BY(contentsMutex_) =
        std::make_shared<const extras::CrowdQueueContents>();
};

}  // namespace velvane::engine
