#pragma once
// The reactions as the host window shows them: floating bubbles over each channel (at most
// eight a channel, newest kept) and the published summary of the last minutes. Part of
// the host engine; owns the bubble serial, the bubble generator and the summary's pacing.
//
// Owning queue: main. Bubble ids rise by one per bubble and are never reset, so they keep
// rising across parties. The summary is published at most once per kSummaryInterval: a call
// sooner than that schedules one publication at the end of the interval (further calls
// join it), so a burst of reactions costs a few publications a second, not one each.

#include "extras/reaction_summary.h"
#include "platform/clock.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"
#include "protocol/channel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velvane::engine {

using protocol::VelvaneChannel;

class EngineCore;
class ReactionIntake;
struct WaitingBubble;

// A uniform draw over the closed range [low, high].
using BubbleRandom = std::function<double(double low, double high)>;
// From a generator seeded by the system.
[[nodiscard]] BubbleRandom systemBubbleRandom();

class ReactionBoard {
public:
    static constexpr std::size_t kMaxBubbles = 8;
    static constexpr std::chrono::milliseconds kSummaryInterval{250};

    // The summary is made by `intake` (the reaction hub's owner).
    ReactionBoard(EngineCore& core, std::shared_ptr<ReactionIntake> intake, BubbleRandom random);
    ReactionBoard(const ReactionBoard&) = delete;
    ReactionBoard& operator=(const ReactionBoard&) = delete;

    // One bubble: stale bubbles go, the channel keeps its newest seven, the new one is added.
    void addBubble(const std::string& emoji, VelvaneChannel channel);
    // The waiting bubbles of a drain, in one edit of the published bubbles; then the summary.
    void addBubbles(const std::vector<WaitingBubble>& bubbles);
    // Drops every bubble whose age has reached its duration, channel by channel.
    void pruneBubbles();
    // The summary for the published listener counts, paced as the header says; prunes bubbles.
    void requestSummary();

    [[nodiscard]] std::uint64_t serial() const {
        RUN_ON(main_);
        return serial_;
    }
    // Summaries published since construction.
    [[nodiscard]] std::uint64_t summaryPublications() const {
        RUN_ON(main_);
        return publications_;
    }

private:
    [[nodiscard]] extras::HostReactionBubble makeBubble(const std::string& emoji, VelvaneChannel channel,
                                                        platform::WallTime now);
    void publishSummaryNow();

    EngineCore& core_;
    const std::shared_ptr<ReactionIntake> intake_;
    platform::TaskQueue& main_;
    const BubbleRandom random_;
    std::uint64_t serial_ VELVANE_GUARDED_BY(main_) = 0;
    std::uint64_t publications_ VELVANE_GUARDED_BY(main_) = 0;
    std::uint64_t lastSummaryNs_ VELVANE_GUARDED_BY(main_) = 0;
    bool summaryScheduled_ VELVANE_GUARDED_BY(main_) = false;
    platform::SafetyFlag safety_;  // last: a scheduled publication after the board is gone does nothing
};

}  // namespace velvane::engine
