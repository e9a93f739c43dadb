#include "dj/host/dj_channel_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velvane::dj {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) noexcept { return a > kMax - b ? kMax : a + b; }

// Far more than any late frame is behind; keeps the count from wrapping in a long run.
constexpr std::uint32_t kLateStepsCap = 1u << 20;
std::uint32_t moreSteps(std::uint32_t steps, std::uint32_t step) noexcept {
    return steps >= kLateStepsCap - step ? kLateStepsCap : steps + step;
}

// The next host sequence after `sequence` by `step`; 0 is skipped, it means "nothing relayed".
std::uint32_t advanced(std::uint32_t sequence, std::uint32_t step) noexcept {
    const std::uint32_t next = sequence + step;  // wraps at 32 bits
    return next == 0 ? 1 : next;
}

}  // namespace

std::uint64_t clampedRelayDelayNs(double delayMs) noexcept {
    double ms = delayMs;
    if (!(ms >= 300.0)) ms = 300.0;  // also catches NaN
    if (ms > 1500.0) ms = 1500.0;
    return static_cast<std::uint64_t>(std::llround(ms * 1'000'000.0));
}

std::optional<std::uint32_t> relaySequenceStep(std::optional<std::uint32_t> previous, std::uint32_t next) noexcept {
    if (!previous) return std::nullopt;
    const std::uint32_t step = next - *previous;  // wraps at 32 bits
    if (step == 0 || step > kMaxRelayStep) return std::nullopt;
    return step;
}

RelayFrameOrder relayFrameOrder(std::optional<std::uint32_t> previous, std::uint64_t recent,
                                std::uint32_t next) noexcept {
    static_assert(kMaxRelayStep < 64, "the recent numbers span the steps a run may take");
    if (!previous) return RelayFrameOrder::newer;
    const std::uint32_t behind = *previous - next;  // wraps at 32 bits
    if (behind == 0) return RelayFrameOrder::copy;
    if (behind > kMaxRelayStep) return RelayFrameOrder::newer;
    const bool arrived = ((recent >> behind) & 1U) != 0;
    // A run's 1 may come after the frames that followed it; a 1 once it came starts a new run.
    if (next == 1 && arrived) return RelayFrameOrder::newer;
    return arrived ? RelayFrameOrder::copy : RelayFrameOrder::overtaken;
}

std::optional<DJChannelTimeline::Placement> DJChannelTimeline::place(std::optional<std::uint32_t> djStep,
                                                                     std::uint64_t nowNs, std::uint64_t delayNs,
                                                                     std::uint32_t earlier) noexcept {
    if (running_ && djStep) {
        const std::uint32_t sequence = advanced(hostSequence_, *djStep);
        const std::uint64_t slots = static_cast<std::uint32_t>(sequence - anchorSequence_);
        const std::uint64_t slotNs = saturatingAdd(originNs_, slots * kRelayFrameNs);
        const std::uint64_t presentation = saturatingAdd(slotNs, delayNs);
        if (giveBackSlot_ || presentation > saturatingAdd(nowNs, saturatingAdd(delayNs, delayNs))) {
            // Too early: the frame is dropped and the next one takes its slot. Lost frames
            // before it keep their empty slots. The numbers before it no longer follow the
            // DJ's one for one.
            giveBackSlot_ = false;
            hostSequence_ = advanced(hostSequence_, *djStep - 1);
            lateSteps_ = 0;
            ++counts_.early;
            return std::nullopt;
        }
        if (presentation >= saturatingAdd(nowNs, kRelayLateFrameLeadNs)) {
            hostSequence_ = sequence;
            lastSlotNs_ = slotNs;
            lateSteps_ = moreSteps(lateSteps_, *djStep);
            Placement placed{sequence, presentation, false};
            noteLead(presentation - nowNs, delayNs, placed);
            return placed;
        }
        // Its slot has passed: dropped, unless frames keep arriving this late.
        if (lateSpellFrames_ == 0 || nowNs - lateSpellStartNs_ > kRelayLateSpellNs) {
            lateSpellFrames_ = 0;
            lateSpellStartNs_ = nowNs;
        }
        ++lateSpellFrames_;
        if (lateSpellFrames_ < kRelayLateFramesToMove || nowNs - lateSpellStartNs_ < kRelayLateRunNs) {
            hostSequence_ = sequence;
            lateSteps_ = moreSteps(lateSteps_, *djStep);
            ++counts_.late;
            return std::nullopt;
        }
        ++counts_.moves;
    }
    // A new run, a broken numbering or frames that keep coming late: the grid starts again at
    // this frame, but never before the slot after the last frame placed. Moving a run forward
    // keeps its numbering; the slots before the move have passed.
    const bool continuing = running_;
    lateSteps_ = continuing && djStep ? moreSteps(lateSteps_, *djStep) : 0;
    roomSteps_ = 0;
    if (!continuing) {
        roomSteps_ = std::min(earlier, kMaxRelayStep);
        lateSteps_ = roomSteps_ == 0 ? 0 : roomSteps_ + 1;
    }
    hostSequence_ = advanced(hostSequence_, continuing ? (djStep ? *djStep : 1u) : roomSteps_ + 1);
    originNs_ = continuing ? std::max(nowNs, saturatingAdd(lastSlotNs_, kRelayFrameNs)) : nowNs;
    running_ = true;
    anchorSequence_ = hostSequence_;
    lastSlotNs_ = originNs_;
    lateSpellFrames_ = 0;
    block_ = LeadBlock{};
    giveBackSlot_ = false;
    return Placement{hostSequence_, saturatingAdd(originNs_, delayNs), true};
}

void DJChannelTimeline::noteLead(std::uint64_t leadNs, std::uint64_t delayNs, Placement& placed) noexcept {
    block_.minLeadNs = block_.frames == 0 ? leadNs : std::min(block_.minLeadNs, leadNs);
    block_.maxLeadNs = block_.frames == 0 ? leadNs : std::max(block_.maxLeadNs, leadNs);
    if (++block_.frames < kRelayLeadBlockFrames) return;
    const LeadBlock block = block_;
    block_ = LeadBlock{};
    if (delayNs >= kRelayLateFloorNs && block.maxLeadNs <= delayNs - kRelayLateFloorNs) {
        // Even the earliest frames of the block came that late: the grid moves forward by as
        // much, from this frame on, so they have the whole delay again.
        // Frames before this one keep the slots of the grid they were placed on, so the ones
        // still on their way have none.
        const std::uint64_t forwardNs = delayNs - block.maxLeadNs;
        originNs_ = saturatingAdd(lastSlotNs_, forwardNs);
        lastSlotNs_ = originNs_;
        anchorSequence_ = placed.sequence;
        lateSteps_ = 0;
        roomSteps_ = 0;
        placed.presentationNs = saturatingAdd(placed.presentationNs, forwardNs);
        placed.reanchored = true;
        ++counts_.moves;
    } else if (block.minLeadNs >= saturatingAdd(delayNs, kRelayEarlyFloorNs)) {
        giveBackSlot_ = true;  // even the latest frames came that early
    }
}

std::optional<DJChannelTimeline::Placement> DJChannelTimeline::placeLate(std::uint32_t behind, std::uint64_t nowNs,
                                                                         std::uint64_t delayNs) const noexcept {
    if (!running_ || behind == 0 || behind >= lateSteps_) return std::nullopt;
    const std::uint32_t sequence = hostSequence_ - behind;  // wraps at 32 bits
    if (sequence == 0 || sequence > hostSequence_) return std::nullopt;  // across the wrap (0 is skipped there)
    const std::uint32_t sinceAnchor = hostSequence_ - anchorSequence_;
    std::uint64_t presentation = 0;
    if (behind <= sinceAnchor) {
        const std::uint64_t slots = sinceAnchor - behind;
        presentation = saturatingAdd(saturatingAdd(originNs_, slots * kRelayFrameNs), delayNs);
    } else {
        // Before the anchor: one of the frames a fresh run was told of.
        const std::uint64_t before = std::uint64_t{behind - sinceAnchor} * kRelayFrameNs;
        const std::uint64_t anchorNs = saturatingAdd(originNs_, delayNs);
        if (behind - sinceAnchor > roomSteps_ || before > anchorNs) return std::nullopt;
        presentation = anchorNs - before;
    }
    if (presentation < saturatingAdd(nowNs, kRelayLateFrameLeadNs)) return std::nullopt;
    return Placement{sequence, presentation, false};
}

}  // namespace velvane::dj
