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

ReactionIntake::ReactionIntake(std::shared_ptr<EngineShared> shared, platform::TaskQueue& main)
    : shared_(std::move(shared)), main_(main) {}

void ReactionIntake::receive(const protocol::Uuid& guest, const std::string& emoji, std::uint8_t channel,
                             const MainJob& drain) {
    if (!shared_->reactionsEnabled.load()) return;
    const auto nowNs = shared_->hostClock.nowNs();
    const bool taken = shared_->reactionHub.ingest(guest, emoji, channel, nowNs);
    // The hub takes only a valid emoji on channels 0...2, so a taken reaction always has both.
    auto clean = taken ? protocol::sanitizedEmoji(emoji) : std::nullopt;
    std::chrono::nanoseconds delay{0};
    {
        platform::MutexLock lock(mutex_);
        if (!clean || channel > 2) {
            ++refused_;
            return;
        }
        ++accepted_;
        const auto onChannel = static_cast<VelvaneChannel>(channel);
        const auto sameChannel = [&](const WaitingBubble& b) { return b.channel == onChannel; };
        if (static_cast<std::size_t>(std::count_if(waiting_.begin(), waiting_.end(), sameChannel)) >= kMaxWaiting) {
            waiting_.erase(std::find_if(waiting_.begin(), waiting_.end(), sameChannel));
        }
        waiting_.push_back({std::move(*clean), onChannel});
        if (drainPosted_) return;
        drainPosted_ = true;
        const auto next = lastDrainNs_ + static_cast<std::uint64_t>(std::chrono::nanoseconds(kDrainInterval).count());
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
    drainPosted_ = false;
    lastDrainNs_ = std::max<std::uint64_t>(shared_->hostClock.nowNs(), 1);
    std::vector<WaitingBubble> out(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    return out;
}

void ReactionIntake::flush(const MainJob& summary) {
    if (!shared_->reactionsEnabled.load()) return;
    auto batch = shared_->reactionHub.flush(shared_->hostClock.nowNs());
    if (!batch) return;
    if (auto core = shared_->core()) {
        core->broadcast(protocol::VelvaneMessage::ReactionBatch{crowdCountsOf(*core->guestsSnapshot()), std::move(*batch)},
                        1);
    }
    main_.post(summary);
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
