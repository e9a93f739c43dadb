#include "dj/host/dj_channel_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velvane::dj {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) noexcept { return a > kMax - b ? kMax : a + b; }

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

bool isStaleRelayFrame(std::optional<std::uint32_t> previous, std::uint32_t next) noexcept {
    if (!previous) return false;
    const std::uint32_t behind = *previous - next;  // wraps at 32 bits
    if (behind == 0) return true;
    return behind <= kMaxRelayStep && next != 1;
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
            // before it keep their empty slots.
            hostSequence_ = advanced(hostSequence_, *djStep - 1);
            return std::nullopt;
        }
        const std::uint64_t earliest = target > kRelayLateMarginNs ? target - kRelayLateMarginNs : 0;
        if (presentation >= earliest) {
            hostSequence_ = sequence;
            lastSlotNs_ = slotNs;
            return Placement{sequence, presentation, false};
        }
    }
    // A new run, a broken numbering or a late frame: the grid starts again at this frame, but
    // never before the slot after the last frame placed.
    const bool continuing = running_;
    hostSequence_ = advanced(hostSequence_, running_ && djStep ? *djStep : 1u);
    originNs_ = continuing ? std::max(nowNs, saturatingAdd(lastSlotNs_, kRelayFrameNs)) : nowNs;
    running_ = true;
    anchorSequence_ = hostSequence_;
    lastSlotNs_ = originNs_;
    return Placement{hostSequence_, saturatingAdd(originNs_, delayNs), true};
}

}  // namespace velvane::dj
