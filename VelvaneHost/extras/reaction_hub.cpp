/*
 * Counts each accepted reaction into tables with different lifetimes: a pending batch that flush()
 * empties, one-second buckets and skip times that age out, and party totals that last until
 * reset(). ingest() finishes every check that can refuse a reaction before it changes a table, so
 * a refusal leaves no partial count. summary() also changes state, because it prunes and carries
 * the display order over to the next call.
 */
#include "extras/reaction_hub.h"

#include <algorithm>
#include <utility>

#include "extras/reaction_ranking.h"
#include "protocol/text_rules.h"

namespace velvane::extras {

namespace {

// Stops at 0 early on: at 5 s with a 60 s span, the unsigned difference would wrap to a huge
// cutoff and expire everything.
std::uint64_t cutoff(std::uint64_t nowNs, std::uint64_t span) { return nowNs < span ? 0 : nowNs - span; }

}  // namespace

bool VelvaneReactionHub::ingest(const protocol::Uuid& guestID, std::string_view emoji, std::uint8_t channel,
                                std::uint64_t nowNs) {
    RUN_ON(queue_);
    // The cap first: a flood past it costs no look at its text.
    if (pendingEvents_ >= kMaxPending) return false;
    // The sanitized text, not the raw one, is the key in every table and is what gets compared
    // with the skip emoji.
    const std::optional<std::string> clean = protocol::sanitizedEmoji(emoji);
    if (!clean || channel > 2) return false;
    auto kind = lifetime_.find(*clean);
    if (kind == lifetime_.end()) {
        if (lifetime_.size() >= kMaxEmojiKinds) return false;
        // Starts at 0 because the shared increment below counts this reaction as well.
        kind = lifetime_.emplace(*clean, 0).first;
        firstSeen_.push_back(*clean);
    }

    ReactionKey key{*clean, channel};
    ++pending_[key];
    // Counts reactions, not distinct keys: 512 of the same emoji are one entry in pending_ but
    // fill the cap until the next flush.
    ++pendingEvents_;
    ++kind->second;
    if (auto guest = guestLifetime_.find(guestID); guest != guestLifetime_.end()) {
        // A guest already in the table keeps counting after it is full; only new ids are left out.
        ++guest->second;
    } else if (guestLifetime_.size() < kMaxCountedGuests) {
        guestLifetime_.emplace(guestID, 1);
    }

    // Rounds down to the whole second, so 12.7 s falls in the bucket starting at 12 s. Only the
    // newest bucket is checked for a match, which relies on times arriving in order.
    const std::uint64_t startNs = nowNs - nowNs % kSecondNs;
    if (!buckets_.empty() && buckets_.back().startNs == startNs) {
        ++buckets_.back().counts[key];
    } else {
        Bucket bucket{startNs, {}};
        bucket.counts.emplace(std::move(key), 1);
        buckets_.push_back(std::move(bucket));
    }
    prune(nowNs, /*everySkip=*/false);

    // Overwriting the time means a guest counts once per channel however often they ask, and each
    // repeat renews their 60 seconds.
    if (*clean == kSkipEmoji) skipSeen_[channel][guestID] = nowNs;
    return true;
}

void VelvaneReactionHub::prune(std::uint64_t nowNs, bool everySkip) {
    const std::uint64_t bucketCutoff = cutoff(nowNs, kBucketKeepNs);
    while (!buckets_.empty() && buckets_.front().startNs < bucketCutoff) buckets_.pop_front();

    // Sweeping the skip tables walks every guest in them; on the ingest path that happens at
    // most once a second of host time, so a flood of skip requests under made-up ids costs one
    // sweep a second rather than one per reaction. Summaries count only fresh entries anyway.
    if (!everySkip && lastSkipPruneNs_ != 0 && nowNs >= lastSkipPruneNs_ && nowNs - lastSkipPruneNs_ < kSecondNs) {
        // Old buckets are already gone at this point; only the skip sweep is put off. A last sweep
        // time of 0 means none has run yet.
        return;
    }
    lastSkipPruneNs_ = nowNs;

    const std::uint64_t skipCutoff = cutoff(nowNs, kSkipWindowNs);
    for (std::uint8_t channel = 0; channel <= 2; ++channel) {
        const auto it = skipSeen_.find(channel);
        if (it == skipSeen_.end()) continue;
        // An entry exactly 60 s old stays, matching the >= test in summary().
        std::erase_if(it->second, [skipCutoff](const auto& entry) { return entry.second < skipCutoff; });
    }
}

std::optional<std::vector<protocol::VelvaneReactionCount>> VelvaneReactionHub::flush(std::uint64_t) {
    RUN_ON(queue_);
    if (pending_.empty()) return std::nullopt;

    // Points at keys inside pending_, so the batch must copy the emoji before pending_ is cleared.
    std::vector<std::pair<const ReactionKey*, std::int64_t>> entries;
    entries.reserve(pending_.size());
    for (const auto& [key, count] : pending_) entries.emplace_back(&key, count);
    const std::size_t taken = std::min(entries.size(), kMaxBatchEntries);
    // Only the entries that will be sent are put in order; equal counts come in no particular
    // order.
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(taken), entries.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second; });

    std::vector<protocol::VelvaneReactionCount> batch;
    batch.reserve(taken);
    for (std::size_t i = 0; i < taken; ++i) {
        // Capping comes before the narrowing cast, since 300 would otherwise wrap to 44.
        batch.push_back(protocol::VelvaneReactionCount{
            entries[i].first->emoji, entries[i].first->channel,
            static_cast<std::uint8_t>(std::min<std::int64_t>(entries[i].second, 255))});
    }
    pending_.clear();
    // Must be zeroed together with pending_, or ingest() would go on refusing reactions once the
    // cap had been reached.
    pendingEvents_ = 0;
    return batch;
}

VelvaneReactionSummary VelvaneReactionHub::summary(const std::map<protocol::VelvaneChannel, std::int64_t>& listeners,
                                                   std::uint64_t nowNs) {
    RUN_ON(queue_);
    prune(nowNs, /*everySkip=*/true);

    VelvaneReactionSummary result;
    const std::uint64_t windowCutoff = cutoff(nowNs, kWindowNs);
    for (const Bucket& bucket : buckets_) {
        // Buckets count whole or not at all: at 312.7 s the cutoff is 12.7 s, so the bucket
        // starting at 12 s is left out.
        if (bucket.startNs < windowCutoff) continue;
        for (const auto& [key, count] : bucket.counts) {
            result.windowCounts[key.emoji] += count;
            result.channelCounts[key.emoji][key.channel] += count;
            result.total += count;
        }
    }

    const std::uint64_t skipCutoff = cutoff(nowNs, kSkipWindowNs);
    for (const protocol::VelvaneChannel channel : protocol::kAllChannels) {
        std::int64_t unique = 0;
        if (const auto it = skipSeen_.find(protocol::rawValue(channel)); it != skipSeen_.end()) {
            unique = std::count_if(it->second.begin(), it->second.end(),
                                   [skipCutoff](const auto& entry) { return entry.second >= skipCutoff; });
        }
        // Every channel gets an entry, 0 when nobody asked to skip.
        result.skipUnique[channel] = unique;
    }

    // The first ranking starts from arrival order, later ones from the last result. This may refer
    // to rankOrder_ itself, so that is replaced only after the ranking returns.
    const std::vector<std::string>& previous = rankOrder_.empty() ? firstSeen_ : rankOrder_;
    // The margin is a positive constant, so the ranking cannot be refused.
    auto ranked = rankReactionOrder(result.windowCounts, previous, nowNs, lastRankNs_, kRankIntervalNs, kRankMargin);
    rankOrder_ = std::move(ranked->order);
    lastRankNs_ = ranked->lastRankNs;

    result.typeCount = std::count_if(result.windowCounts.begin(), result.windowCounts.end(),
                                     [](const auto& entry) { return entry.second > 0; });
    result.skipListeners = listeners;
    result.displayOrder = rankOrder_;
    return result;
}

std::int64_t VelvaneReactionHub::lifetimeTotal() const {
    RUN_ON(queue_);
    std::int64_t total = 0;
    for (const auto& [emoji, count] : lifetime_) total += count;
    return total;
}

ReactionRecap VelvaneReactionHub::recap() const {
    RUN_ON(queue_);
    // The per-guest counts can add up to less than the total, because guests past the cap are
    // missing from them.
    ReactionRecap copy{0, {lifetime_.begin(), lifetime_.end()}, firstSeen_, guestLifetime_};
    for (const auto& [emoji, count] : lifetime_) copy.total += count;
    return copy;
}

void VelvaneReactionHub::reset() {
    RUN_ON(queue_);
    pending_.clear();
    pendingEvents_ = 0;
    buckets_.clear();
    skipSeen_.clear();
    lifetime_.clear();
    firstSeen_.clear();
    rankOrder_.clear();
    // The times go back to 0 with the tables, so the new party does not inherit the old one's
    // ranking and sweep intervals.
    lastRankNs_ = 0;
    lastSkipPruneNs_ = 0;
    guestLifetime_.clear();
}

}  // namespace velvane::extras
