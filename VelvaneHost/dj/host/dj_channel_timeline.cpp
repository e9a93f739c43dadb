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
    if (behind > kMaxRelayStep || next == 1) return RelayFrameOrder::newer;
    return ((recent >> behind) & 1U) != 0 ? RelayFrameOrder::copy : RelayFrameOrder::overtaken;
}

std::optional<DJChannelTimeline::Placement> DJChannelTimeline::place(std::optional<std::uint32_t> djStep, std::uint64_t nowNs,
                                                             std::uint64_t delayNs) noexcept {
    if (running_ && djStep) {
        const std::uint32_t sequence = advanced(hostSequence_, *djStep);
        const std::uint64_t slots = static_cast<std::uint32_t>(sequence - anchorSequence_);
        const std::uint64_t slotNs = saturatingAdd(originNs_, slots * kRelayFrameNs);
        const std::uint64_t presentation = saturatingAdd(slotNs, delayNs);
        const std::uint64_t target = saturatingAdd(nowNs, delayNs);
        if (presentation > saturatingAdd(target, kRelayEarlyMarginNs)) {
            // Too early: the frame is dropped and the next one takes its slot. Lost frames
            // before it keep their empty slots. The numbers before it no longer follow the
            // DJ's one for one.
            hostSequence_ = advanced(hostSequence_, *djStep - 1);
            lateSteps_ = 0;
            return std::nullopt;
        }
        const std::uint64_t earliest = target > kRelayLateMarginNs ? target - kRelayLateMarginNs : 0;
        if (presentation >= earliest) {
            hostSequence_ = sequence;
            lastSlotNs_ = slotNs;
            lateSteps_ = moreSteps(lateSteps_, *djStep);
            return Placement{sequence, presentation, false};
        }
    }
    // A new run, a broken numbering or a late frame: the grid starts again at this frame, but
    // never before the slot after the last frame placed. Moving a run forward keeps its
    // numbering, and the grid before for frames overtaken across the move.
    const bool continuing = running_;
    if (continuing && djStep) {
        hasPreviousGrid_ = true;
        previousOriginNs_ = originNs_;
        previousAnchorSequence_ = anchorSequence_;
        lateSteps_ = moreSteps(lateSteps_, *djStep);
    } else {
        hasPreviousGrid_ = false;
        lateSteps_ = 0;
    }
    hostSequence_ = advanced(hostSequence_, running_ && djStep ? *djStep : 1u);
    originNs_ = continuing ? std::max(nowNs, saturatingAdd(lastSlotNs_, kRelayFrameNs)) : nowNs;
    running_ = true;
    anchorSequence_ = hostSequence_;
    lastSlotNs_ = originNs_;
    return Placement{hostSequence_, saturatingAdd(originNs_, delayNs), true};
}

std::optional<DJChannelTimeline::Placement> DJChannelTimeline::placeLate(std::uint32_t behind, std::uint64_t nowNs,
                                                                 std::uint64_t delayNs) const noexcept {
    if (!running_ || behind == 0 || behind >= lateSteps_) return std::nullopt;
    const std::uint32_t sequence = hostSequence_ - behind;  // wraps at 32 bits
    if (sequence == 0 || sequence > hostSequence_) return std::nullopt;  // across the wrap (0 is skipped there)
    std::uint64_t originNs = originNs_;
    std::uint32_t anchor = anchorSequence_;
    if (behind > hostSequence_ - anchorSequence_) {
        // Before the current grid's anchor: the grid the run had before it moved forward.
        if (!hasPreviousGrid_ || behind > hostSequence_ - previousAnchorSequence_) return std::nullopt;
        originNs = previousOriginNs_;
        anchor = previousAnchorSequence_;
    }
    const std::uint64_t slots = sequence - anchor;
    const std::uint64_t presentation = saturatingAdd(saturatingAdd(originNs, slots * kRelayFrameNs), delayNs);
    if (presentation < saturatingAdd(nowNs, kRelayLateFrameLeadNs)) return std::nullopt;
    return Placement{sequence, presentation, false};
}

}  // namespace velvane::dj
