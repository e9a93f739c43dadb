/*
 * Carries guest reactions from the arriving thread to the hub and on to the main queue. A reaction
 * goes through arrive() into the locked inbox, takeInbox() moves the burst to the reactions queue,
 * and receive() offers each one to the hub and leaves a bubble for takeBubbles() to collect.
 * Posted flags keep one take, one drain and one totals task on the way instead of one per
 * reaction. Resets and summaries are posted to the same queue as the takes, so their order there
 * decides what they count. The three locks are never nested, and jobs are posted after they are
 * released.
 */
#include "engine/reaction_intake.h"

#include "protocol/text_rules.h"

#include <algorithm>

namespace velvane::engine {

protocol::VelvaneCrowdSnapshot crowdCountsOf(const std::vector<network::HostGuestRecord>& records) {
    std::map<VelvaneChannel, std::int64_t> counts;
    for (const auto& record : records) {
        if (record.channel) ++counts[*record.channel];
    }
    return protocol::VelvaneCrowdSnapshot::fromCounts(counts);
}

ReactionIntake::ReactionIntake(std::shared_ptr<EngineShared> shared, platform::TaskQueue& queue,
                               platform::TaskQueue& main)
    : shared_(std::move(shared)), queue_(queue), main_(main) {}

void ReactionIntake::arrive(const protocol::Uuid& guest, std::string_view emoji, std::uint8_t channel,
                            const std::shared_ptr<const MainJob>& drain) {
    std::uint64_t round = 0;
    {
        platform::MutexLock lock(inboxMutex_);
        inbox_.push_back({guest, std::string(emoji), channel});
        if (inboxDrain_ != drain) inboxDrain_ = drain;
        // A take already on its way will find this reaction in the inbox. The flag and the round
        // are read under the same lock as the push, so a reaction can't slip in behind a take that
        // has just emptied the inbox.
        if (takePosted_) return;
        takePosted_ = true;
        round = inboxRound_;
    }
    queue_.post(platform::weakly(shared_from_this(), [round](ReactionIntake& self) { self.takeInbox(round); }));
}

void ReactionIntake::takeInbox(std::uint64_t round) {
    RUN_ON(queue_);
    std::shared_ptr<const MainJob> drain;
    // Cleared before the swap, so the inbox gets back an empty vector with its old capacity and
    // the two buffers trade places from burst to burst.
    taken_.clear();
    {
        platform::MutexLock lock(inboxMutex_);
        // A stale take must leave both inbox and flag alone. Say a take of round 0 is queued, a
        // reset moves to round 1 and a new reaction posts its own take: if the old take emptied
        // the inbox, that reaction would reach the hub before the reset and be wiped by it.
        if (round != inboxRound_) return;
        takePosted_ = false;
        taken_.swap(inbox_);
        drain = inboxDrain_;
    }
    if (drain) receiveAll(taken_, *drain);
}

void ReactionIntake::receiveAll(std::vector<Arrival>& arrivals, const MainJob& drain) {
    RUN_ON(queue_);
    for (const auto& a : arrivals) receive(a.guest, a.emoji, a.channel, drain);
}

void ReactionIntake::receive(const protocol::Uuid& guest, const std::string& emoji, std::uint8_t channel,
                             const MainJob& drain) {
    RUN_ON(queue_);
    // A reaction that comes while reactions are off counts neither as accepted nor as refused.
    if (!shared_->reactionsEnabled.load()) return;
    const auto nowNs = shared_->hostClock.nowNs();
    const bool taken = hub_.ingest(guest, emoji, channel, nowNs);
    if (taken) postTotals();
    // The hub takes only a valid emoji on channels 0...2, so a taken reaction always has both.
    auto clean = taken ? protocol::sanitizedEmoji(emoji) : std::nullopt;
    std::chrono::nanoseconds delay{0};
    {
        platform::MutexLock lock(mutex_);
        // A refusal by the hub leaves `clean` empty and ends here. The channel test also guards
        // the cast to the enum below.
        if (!clean || channel > 2) {
            ++refused_;
            return;
        }
        ++accepted_;
        const auto onChannel = static_cast<VelvaneChannel>(channel);
        const auto sameChannel = [&](const WaitingBubble& b) { return b.channel == onChannel; };
        // The cap is per channel, so a flood on one channel can't push out another's bubbles. New
        // ones go to the back, which makes the first match the oldest of its channel.
        if (static_cast<std::size_t>(std::count_if(waiting_.begin(), waiting_.end(), sameChannel)) >= kMaxWaiting) {
            waiting_.erase(std::find_if(waiting_.begin(), waiting_.end(), sameChannel));
        }
        waiting_.push_back({std::move(*clean), onChannel});
        if (drainPosted_) return;
        drainPosted_ = true;
        const auto next = lastDrainNs_ + static_cast<std::uint64_t>(std::chrono::nanoseconds(kDrainInterval).count());
        // Zero means that no drain has run yet, so the first one is posted without delay. With the
        // last drain at 1000 ms, a reaction at 1020 ms posts the next for 30 ms later, and one at
        // 1060 ms posts it at once.
        if (lastDrainNs_ != 0 && next > nowNs) delay = std::chrono::nanoseconds(next - nowNs);
    }
    if (delay.count() > 0) {
        main_.postAfter(delay, drain);
    } else {
        main_.post(drain);
    }
}

std::vector<WaitingBubble> ReactionIntake::takeBubbles() {
    platform::MutexLock lock(mutex_);
    // The flag is cleared under the same lock that empties the list: a bubble added afterwards
    // posts a new drain and can't be left waiting.
    drainPosted_ = false;
    // At least 1, because 0 stands for "no drain yet" in receive().
    lastDrainNs_ = std::max<std::uint64_t>(shared_->hostClock.nowNs(), 1);
    std::vector<WaitingBubble> out(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    return out;
}

void ReactionIntake::flush(const MainJob& summary) {
    RUN_ON(queue_);
    if (!shared_->reactionsEnabled.load()) return;
    auto batch = hub_.flush(shared_->hostClock.nowNs());
    if (!batch) return;
    // The batch has already left the hub here: with the core gone it is not sent, but the summary
    // job is still posted.
    if (auto core = shared_->core()) {
        core->broadcast(protocol::VelvaneMessage::ReactionBatch{crowdCountsOf(*core->guestsSnapshot()), std::move(*batch)},
                        1);
    }
    main_.post(summary);
}

void ReactionIntake::postTotals() {
    RUN_ON(queue_);
    if (totalsPosted_) return;
    totalsPosted_ = true;
    // Posted rather than run here, so the rest of the burst in receiveAll() is counted first and
    // the recap is built once for all of it.
    queue_.post(platform::weakly(shared_from_this(), [](ReactionIntake& self) { self.publishTotals(); }));
}

void ReactionIntake::publishTotals() {
    RUN_ON(queue_);
    totalsPosted_ = false;
    auto totals = std::make_shared<const ReactionTotals>(ReactionTotals{hub_.recap(), hub_.lifetimeTotal()});
    platform::MutexLock lock(totalsMutex_);
    totals_ = std::move(totals);
}

void ReactionIntake::postReset() {
    {
        auto empty = std::make_shared<const ReactionTotals>();
        platform::MutexLock lock(totalsMutex_);
        totals_ = std::move(empty);
    }
    // The reactions that arrived before the reset are counted before it, those after it after.
    std::vector<Arrival> before;
    std::shared_ptr<const MainJob> drain;
    {
        platform::MutexLock lock(inboxMutex_);
        ++inboxRound_;
        // The take posted before the reset is void now, so the next arrival has to post its own.
        takePosted_ = false;
        before.swap(inbox_);
        drain = inboxDrain_;
    }
    queue_.post(platform::weakly(shared_from_this(), [before = std::move(before), drain = std::move(drain)](
                                                         ReactionIntake& self) mutable {
        RUN_ON(self.queue_);
        // The drain is null until a first reaction has arrived, and then there is nothing to count
        // either.
        if (drain) self.receiveAll(before, *drain);
        self.hub_.reset();
        self.publishTotals();
    }));
}

void ReactionIntake::postSummary(std::map<VelvaneChannel, std::int64_t> listeners, std::uint64_t nowNs,
                                 std::shared_ptr<extras::VelvaneReactionSummary> made, MainJob done) {
    queue_.post(platform::weakly(shared_from_this(), [listeners = std::move(listeners), nowNs, made = std::move(made),
                                                      done = std::move(done)](ReactionIntake& self) {
        RUN_ON(self.queue_);
        *made = self.hub_.summary(listeners, nowNs);
        self.main_.post(done);
    }));
}

std::shared_ptr<const ReactionTotals> ReactionIntake::totals() const {
    platform::MutexLock lock(totalsMutex_);
    // Publishing replaces the pointer and never changes the object, so a reader may keep its copy
    // for as long as it likes.
    return totals_;
}

std::uint64_t ReactionIntake::acceptedCount() const {
    platform::MutexLock lock(mutex_);
    return accepted_;
}

std::uint64_t ReactionIntake::refusedCount() const {
    platform::MutexLock lock(mutex_);
    return refused_;
}

}  // namespace velvane::engine
