#pragma once
// CrowdQueueCommands: the guests' Crowd Queue messages (search, add, vote) and the host's
// skip, handled one at a time on the engine's queue-control queue, so a limiter update, a
// queue change and the library lookups of one message never interleave with another's.
//
// Every message first passes a per-guest limit of 4 a second (searches, adds and votes
// together); a refusal is queueReject reason 4. Limits, adds and votes count for the guest the
// core knows at the sender's address (guest_address_book.h), so ids a phone makes up share
// one guest's limit, one waiting song and one vote per song; the votes of guests that left
// the party are withdrawn at the next roster. Answers and refusals go to the sender alone
// through the party's core. Published state changes only in the blocks posted to the main
// queue, which call the engine's snapshot, broadcast and player hand-over.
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
// completions on the main queue, so nothing of one party reaches the next. The party's end
// also queues a reset of the queue and the limiters behind the work already posted, which
// undoes a command that was under way while the party ended.
//
// Lifetime: the engine holds it; the network's closures and the posted jobs hold it weakly.
// It holds only values, locks and shared owners, so it may be destroyed on any queue.

#include "engine/engine_shared.h"
#include "engine/guest_address_book.h"
#include "extras/local_folder_source.h"
#include "extras/reaction_rate_limiter.h"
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

class HostEngine;

// The song now playing and its file, starting from `now` (what the queue operation that set
// it returned) and going past every song whose file has left the library: such a song ends
// as an unreadable one would and the best waiting song follows, each noted in the day log.
// No song when the queue is idle or went idle. Any queue; takes the queue's lock and the
// library's in turn, never both at once.
struct PlayableSong {
    extras::CrowdQueueItem item;
    std::filesystem::path file;
};
struct PlayableOutcome {
    std::optional<PlayableSong> song;
    std::size_t skipped = 0;  // songs ended for want of a file
};
[[nodiscard]] PlayableOutcome playableNowPlaying(std::optional<extras::CrowdQueueItem> now, EngineShared& shared,
                                                 const extras::LocalFolderSource& library);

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

    // Any queue: posts the message to the queue-control queue. Completions reach `engine` on
    // the main queue.
    void post(protocol::VelvaneMessage message, const protocol::Uuid& sender, std::string name,
              std::weak_ptr<HostEngine> engine);
    // Any queue: posts the advance (the skip of the song playing now).
    void postSkip(std::string reason, std::weak_ptr<HostEngine> engine);
    // Any queue: posts the removal of a song; the playing one makes the player skip.
    void postRemoval(const protocol::Uuid& songID, std::weak_ptr<HostEngine> engine);
    // Main queue, with each roster: posts the withdrawal of every vote of a guest that does
    // not count in `book` (gone from the party, or not the guest of its address).
    void postVoteSweep(std::shared_ptr<const GuestAddressBook> book, std::weak_ptr<HostEngine> engine);
    // Main queue: a party begins (the queue starts idle) or ends (its work still queued is
    // dropped; the queue is reset at once and, with the limiters, again on the queue-control
    // queue behind the work already posted).
    void beginParty();
    void endParty();

    // Queue-control queue. `party`: the party the message was posted in.
    void handle(const protocol::VelvaneMessage& message, const protocol::Uuid& sender, const std::string& name,
                const std::weak_ptr<HostEngine>& engine, std::uint64_t party);
    [[nodiscard]] bool allow(const protocol::Uuid& guest);
    void skip(const std::string& reason, const std::weak_ptr<HostEngine>& engine, std::uint64_t party);
    [[nodiscard]] std::size_t limiterCount() const;
    // Whether a party is on (any thread).
    [[nodiscard]] bool inParty() const { return currentParty() != 0; }

private:
    // The party now; 0 between parties.
    [[nodiscard]] std::uint64_t currentParty() const { return party_.load(std::memory_order_acquire); }
    [[nodiscard]] bool isCurrent(std::uint64_t party) const { return party != 0 && party == currentParty(); }
    // On the main queue, unless the party has ended meanwhile: fn on the engine.
    void onMainForParty(const std::weak_ptr<HostEngine>& engine, std::uint64_t party,
                        std::function<void(HostEngine&)> fn);
    void answerSearch(const protocol::Uuid& guest, std::uint8_t channel, std::uint32_t requestID,
                      const std::string& query);
    // `sender` is answered; the song is added for `guest`, the guest it counts as.
    void add(const protocol::Uuid& sender, const protocol::Uuid& guest, const std::string& name, std::uint8_t channel,
             const protocol::Uuid& songID, const std::weak_ptr<HostEngine>& engine, std::uint64_t party);
    void reject(const protocol::Uuid& guest, std::uint8_t channel, QueueRejectReason reason);
    [[nodiscard]] std::optional<VelvaneChannel> crowdQueueChannel() const;
    void sweep(std::uint64_t nowNs);

    const std::shared_ptr<EngineShared> shared_;
    const std::shared_ptr<extras::LocalFolderSource> library_;
    platform::TaskQueue& queue_;
    platform::TaskQueue& main_;
    std::unordered_map<protocol::Uuid, extras::VelvaneReactionRateLimiter> limiters_ VELVANE_GUARDED_BY(queue_);
    std::uint64_t lastSweepNs_ VELVANE_GUARDED_BY(queue_) = 0;
    // Written on the main queue only; read on the network and queue-control queues.
    std::atomic<std::uint64_t> party_{0};
    std::uint64_t lastParty_ VELVANE_GUARDED_BY(main_) = 0;
};

}  // namespace velvane::engine
