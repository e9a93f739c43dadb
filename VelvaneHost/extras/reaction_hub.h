#pragma once
// The host's gathering of guests' and DJs' reactions: the batch since the last broadcast, a
// rolling window of one-second buckets for the published summary, the "⏩" skip requests of the
// last minute, and party-long totals for the end-of-party recap.
//
// Owning queue: the one it is made with (the host engine's reactions queue, inside
// ReactionIntake); every operation runs there (RUN_ON). The main queue asks that queue for the
// summary and reads the totals it publishes. Times are host nanoseconds passed in by the caller
// from its injected clock.
//
// Memory stays bounded whatever guests send: at most 512 reactions pending, about 301
// one-second buckets, skip entries only for the last 60 s, and per-guest lifetime counts for
// at most kMaxCountedGuests different ids (ids beyond that are counted in the emoji totals
// only), since guest ids come from message bodies and can be made up at will. The emoji
// rule lets one emoji carry combining marks, so a phone can make up reaction texts at will
// too: a party keeps at most kMaxEmojiKinds different emoji, a reaction with a new one past
// that is dropped as an invalid one is, and telling a known emoji from a new one is one hash
// lookup whatever the party has seen.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extras/reaction_summary.h"
#include "platform/sequence_checker.h"
#include "protocol/channel.h"
#include "protocol/reaction_wire.h"
#include "protocol/uuid.h"

namespace velvane::extras {

struct ReactionKey {
    std::string emoji;
    std::uint8_t channel = 0;
    friend auto operator<=>(const ReactionKey&, const ReactionKey&) = default;
    friend bool operator==(const ReactionKey&, const ReactionKey&) = default;
};

// The party-long totals, copied in one step for the recap.
struct ReactionRecap {
    std::int64_t total = 0;
    std::map<std::string, std::int64_t> perEmoji;
    std::vector<std::string> firstSeen;
    std::unordered_map<protocol::Uuid, std::int64_t> perGuest;
};

class VelvaneReactionHub {
public:
    static constexpr std::int64_t kMaxPending = 512;
    static constexpr std::size_t kMaxBatchEntries = 42;
    static constexpr std::uint64_t kSecondNs = 1'000'000'000;
    static constexpr std::uint64_t kBucketKeepNs = 301 * kSecondNs;
    static constexpr std::uint64_t kWindowNs = 300 * kSecondNs;
    static constexpr std::uint64_t kSkipWindowNs = 60 * kSecondNs;
    static constexpr std::uint64_t kRankIntervalNs = 10 * kSecondNs;
    static constexpr std::int64_t kRankMargin = 2;
    static constexpr std::size_t kMaxCountedGuests = 1024;
    static constexpr std::size_t kMaxEmojiKinds = 256;
    static constexpr std::string_view kSkipEmoji = "\u23E9";

    explicit VelvaneReactionHub(platform::TaskQueue& queue) : queue_(queue) {}
    VelvaneReactionHub(const VelvaneReactionHub&) = delete;
    VelvaneReactionHub& operator=(const VelvaneReactionHub&) = delete;

    // Counts one reaction and says whether it was taken. Dropped without a trace when the
    // emoji fails the reaction emoji rule, the channel is above 2, 512 or more are pending, or
    // the emoji is new to a party that already has kMaxEmojiKinds different ones.
    bool ingest(const protocol::Uuid& guestID, std::string_view emoji, std::uint8_t channel, std::uint64_t nowNs);
    // The batch since the last flush, most frequent first, at most 42 entries with counts
    // capped at 255 (the rest are discarded); nothing when nothing is pending.
    [[nodiscard]] std::optional<std::vector<protocol::VelvaneReactionCount>> flush(std::uint64_t nowNs);
    // The last 300 s, the skip counts of the last 60 s, and the display order (re-ranked at
    // most every 10 s).
    [[nodiscard]] VelvaneReactionSummary summary(const std::map<protocol::VelvaneChannel, std::int64_t>& listeners,
                                                 std::uint64_t nowNs);
    [[nodiscard]] std::int64_t lifetimeTotal() const;
    [[nodiscard]] ReactionRecap recap() const;
    // Empties everything (a party starts).
    void reset();

private:
    struct Bucket {
        std::uint64_t startNs = 0;
        std::map<ReactionKey, std::int64_t> counts;
    };

    // Drops buckets older than 301 s and skip entries older than 60 s (the latter on ingest at
    // most once a second, on every summary).
    void prune(std::uint64_t nowNs, bool everySkip) VELVANE_REQUIRES(queue_);

    platform::TaskQueue& queue_;
    std::map<ReactionKey, std::int64_t> pending_ VELVANE_GUARDED_BY(queue_);
    std::int64_t pendingEvents_ VELVANE_GUARDED_BY(queue_) = 0;
    std::deque<Bucket> buckets_ VELVANE_GUARDED_BY(queue_);
    std::map<std::uint8_t, std::unordered_map<protocol::Uuid, std::uint64_t>> skipSeen_ VELVANE_GUARDED_BY(queue_);
    // Every emoji of the party, at most kMaxEmojiKinds; firstSeen_ holds the same ones in the
    // order they came.
    std::unordered_map<std::string, std::int64_t> lifetime_ VELVANE_GUARDED_BY(queue_);
    std::vector<std::string> firstSeen_ VELVANE_GUARDED_BY(queue_);
    std::vector<std::string> rankOrder_ VELVANE_GUARDED_BY(queue_);
    std::uint64_t lastRankNs_ VELVANE_GUARDED_BY(queue_) = 0;
    std::uint64_t lastSkipPruneNs_ VELVANE_GUARDED_BY(queue_) = 0;
    std::unordered_map<protocol::Uuid, std::int64_t> guestLifetime_ VELVANE_GUARDED_BY(queue_);
};

}  // namespace velvane::extras
