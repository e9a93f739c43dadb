/*
 * Adds floating bubbles to the published party state and paces the summary of reactions beside
 * them, with the board's own state touched on the main queue. addBubbles() prunes, appends under
 * the per-channel cap and then asks for a summary. A summary makes a round trip:
 * publishSummaryNow() hands the intake an empty object, the reactions queue fills it, and the
 * wrapped job back on the main queue moves it into the state and prunes again. Bubbles therefore
 * expire as a side effect of adding and publishing; the board keeps no timer for them.
 */
#include "engine/reaction_board.h"

#include "engine/engine_core.h"
#include "engine/reaction_intake.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

namespace velvane::engine {
namespace {

double ageSeconds(platform::WallTime now, platform::WallTime born) {
    return std::chrono::duration<double>(now - born).count();
}

// Keeps the bubbles still in flight.
void pruneList(std::vector<extras::HostReactionBubble>& bubbles, platform::WallTime now) {
    // Written as "not younger than" so that a bubble exactly at its duration goes (age 2.5 s of
    // 2.5 s), as does one whose duration is NaN. If the wall clock steps back, the age turns
    // negative and the bubble stays.
    std::erase_if(bubbles, [&](const extras::HostReactionBubble& b) { return !(ageSeconds(now, b.born) < b.duration); });
}

}  // namespace

BubbleRandom systemBubbleRandom() {
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    // Generator and lock are shared pointers because std::function copies its target: copies of
    // the returned function then draw from one sequence under one lock.
    auto mutex = std::make_shared<std::mutex>();
    return [engine, mutex](double low, double high) {
        // The upper end is included: the draw is over [low, next double above high).
        std::uniform_real_distribution<double> draw(low, std::nextafter(high, std::numeric_limits<double>::max()));
        std::lock_guard lock(*mutex);
        return std::clamp(draw(*engine), low, high);
    };
}

ReactionBoard::ReactionBoard(EngineCore& core, std::shared_ptr<ReactionIntake> intake, BubbleRandom random)
    : core_(core), intake_(std::move(intake)), main_(core.mainQueue()), random_(random ? std::move(random) : systemBubbleRandom()) {}

extras::HostReactionBubble ReactionBoard::makeBubble(const std::string& emoji, VelvaneChannel channel,
                                                      platform::WallTime now) {
    RUN_ON(main_);
    extras::HostReactionBubble bubble;
    // Incremented before use, so the first id is 1 and serial() reads the last id given out.
    bubble.id = ++serial_;
    bubble.emoji = emoji;
    bubble.channel = channel;
    bubble.born = now;
    bubble.xNorm = random_(0.12, 0.88);
    bubble.drift = random_(-0.16, 0.16);
    bubble.size = random_(28, 44);
    bubble.duration = random_(2.0, 3.2);
    return bubble;
}

void ReactionBoard::addBubble(const std::string& emoji, VelvaneChannel channel) {
    RUN_ON(main_);
    addBubbles({WaitingBubble{emoji, channel}});
}

void ReactionBoard::addBubbles(const std::vector<WaitingBubble>& waiting) {
    RUN_ON(main_);
    if (waiting.empty()) return;
    // Expired bubbles go first, so they don't count towards the cap below.
    pruneBubbles();
    const auto now = core_.environment().wallClock.now();
    core_.edit(StateGroup::party, [&](HostPublishedState& s) {
        for (const auto& item : waiting) {
            auto& list = s.party.channelBubbles[item.channel];
            if (list.size() >= kMaxBubbles) {
                // Leaves seven, making room for the new one: a list of 8 loses its first entry, a
                // list of 10 its first three. As this runs for each item, a batch of more than
                // eight on one channel ends with its last eight.
                list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kMaxBubbles - 1));
            }
            list.push_back(makeBubble(item.emoji, item.channel, now));
        }
    });
    requestSummary();
}

void ReactionBoard::pruneBubbles() {
    RUN_ON(main_);
    const auto now = core_.environment().wallClock.now();
    const auto& current = core_.state().party.channelBubbles;
    const bool stale = std::any_of(current.begin(), current.end(), [&](const auto& entry) {
        return std::any_of(entry.second.begin(), entry.second.end(),
                           [&](const auto& b) { return !(ageSeconds(now, b.born) < b.duration); });
    });
    // The size test makes the first call go through even with nothing stale: the edit below
    // creates the missing channel entries through operator[]. After that, an edit happens only
    // when a bubble has expired.
    if (!stale && current.size() == protocol::kAllChannels.size()) return;
    core_.edit(StateGroup::party, [&](HostPublishedState& s) {
        for (auto channel : protocol::kAllChannels) pruneList(s.party.channelBubbles[channel], now);
    });
}

void ReactionBoard::requestSummary() {
    RUN_ON(main_);
    if (summaryScheduled_) return;
    const auto nowNs = core_.environment().hostClock.nowNs();
    const auto interval = static_cast<std::uint64_t>(std::chrono::nanoseconds(kSummaryInterval).count());
    // The first request has no earlier publication to wait for. With the last one at 1000 ms, a
    // request at 1100 ms is scheduled 150 ms ahead and one at 1250 ms publishes at once. The
    // subtraction below can't wrap, since it is reached only while now is before the end of the
    // interval.
    if (publications_ == 0 || nowNs >= lastSummaryNs_ + interval) {
        publishSummaryNow();
        return;
    }
    summaryScheduled_ = true;
    main_.postAfter(std::chrono::nanoseconds(lastSummaryNs_ + interval - nowNs), safety_.wrap([this] {
        RUN_ON(main_);
        summaryScheduled_ = false;
        publishSummaryNow();
    }));
}

void ReactionBoard::publishSummaryNow() {
    RUN_ON(main_);
    auto& shared = core_.shared();
    // Between parties the summary stays as the party's end left it.
    if (!shared.reactionsEnabled.load()) return;
    const auto nowNs = core_.environment().hostClock.nowNs();
    // Time and count are taken when the summary is asked for, not when it comes back, so the
    // pacing doesn't depend on how busy the reactions queue is.
    lastSummaryNs_ = nowNs;
    ++publications_;
    // The hub belongs to the reactions queue: the summary is made there and published here.
    auto made = std::make_shared<extras::VelvaneReactionSummary>();
    intake_->postSummary(shared.listenerCounts(), nowNs, made, safety_.wrap([this, made] {
        RUN_ON(main_);
        // Checked again because reactions may have been switched off while the summary was being
        // made; a late result must not replace the one left standing.
        if (!core_.shared().reactionsEnabled.load()) return;
        core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.reactionSummary = std::move(*made); });
        pruneBubbles();
    }));
}

}  // namespace velvane::engine
