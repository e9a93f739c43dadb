/*
 * Turns jittery arrivals into evenly spaced slots. The step between two DJ numbers advances the
 * host sequence, and place derives the slot's time from the anchor, keeping it only if it lies
 * near now plus the delay. Otherwise the anchor moves to the current frame while host numbering
 * carries on, so each call depends on the state the last one left.
 */
#include "dj/relay_timeline.h"

#include <cmath>
#include <limits>

namespace velvane::dj {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) noexcept { return a > kMax - b ? kMax : a + b; }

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
    // One number backwards, 10 to 9, wraps to 4294967295, so the upper limit rejects backward
    // steps too.
    if (step == 0 || step > kMaxRelayStep) return std::nullopt;
    return step;
}

RelayTimeline::Placement RelayTimeline::place(std::optional<std::uint32_t> djStep, std::uint64_t nowNs,
                                              std::uint64_t delayNs) noexcept {
    const bool continues = running_ && djStep.has_value();
    hostSequence_ += continues ? *djStep : 1u;
    if (hostSequence_ == 0) hostSequence_ = 1;  // 0 means "nothing relayed yet"

    bool reanchor = !continues;
    std::uint64_t presentation = 0;
    if (continues) {
        // Anchor 5 and sequence 8 give 3 slots, 60 ms after the origin.
        const std::uint64_t slots = static_cast<std::uint32_t>(hostSequence_ - anchorSequence_);
        presentation = saturatingAdd(saturatingAdd(originNs_, slots * kRelayFrameNs), delayNs);
        const std::uint64_t target = saturatingAdd(nowNs, delayNs);
        // Floored at 0, because the unsigned subtraction would wrap and make frames look late.
        const std::uint64_t earliest = target > kRelayLateMarginNs ? target - kRelayLateMarginNs : 0;
        const std::uint64_t latest = saturatingAdd(target, kRelayEarlyMarginNs);
        reanchor = presentation < earliest || presentation > latest;
    }
    if (reanchor) {
        running_ = true;
        originNs_ = nowNs;
        anchorSequence_ = hostSequence_;
        presentation = saturatingAdd(nowNs, delayNs);
    }
    return {hostSequence_, presentation, reanchor};
}

}  // namespace velvane::dj
