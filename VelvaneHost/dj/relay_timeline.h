#pragma once
// One DJ channel's relay timeline: it gives each relayed DJ frame a host sequence number and
// a presentation time on the host's own 20 ms grid, so the frames of a channel sit exactly
// 20 ms apart however their arrival jitters.
//
// The grid starts at the first frame of a run (its origin, presentation = arrival + delay)
// and advances by the DJ's own sequence step, so a frame lost between DJ and host leaves its
// slot empty instead of pulling later frames 20 ms earlier. The grid is re-anchored at the
// arriving frame (presentation = now + delay) when:
//   - the DJ's numbering breaks (a step backwards or of more than 50 frames, about 1 s), as
//     after a pause, a capture restart or the DJ reconnecting;
//   - a frame would reach guests with less than delay - 80 ms of lead (the DJ paused without
//     telling, the link was out longer than the delay, or the DJ's clock runs slower than the
//     host's);
//   - a frame would be presented more than delay + 200 ms from now (the DJ's clock runs
//     faster, or a run was anchored on a late frame).
// So presentation - now stays within [delay - 80 ms, delay + 200 ms] for every frame.
//
// A plain value with no lock: the hub keeps one per channel under its own lock. Every
// operation is constant time, allocation-free and free of signed arithmetic, so no input can
// overflow it (sums saturate at the top of the 64-bit range).

#include <cstdint>
#include <optional>

namespace velvane::dj {

inline constexpr std::uint64_t kRelayFrameNs = 20'000'000;
// A DJ sequence step larger than this (about 1 s of frames) breaks the run.
inline constexpr std::uint32_t kMaxRelayStep = 50;
inline constexpr std::uint64_t kRelayLateMarginNs = 80'000'000;
inline constexpr std::uint64_t kRelayEarlyMarginNs = 200'000'000;

// The buffer delay in nanoseconds: milliseconds clamped to 300..1500 (below 300 or not a
// number gives 300), rounded to the nearest nanosecond with halves away from zero.
[[nodiscard]] std::uint64_t clampedRelayDelayNs(double delayMs) noexcept;

// The forward step from one DJ sequence number to the next (wrapping at 32 bits), or none
// when the numbering breaks: no earlier number, the same number, a step backwards, or a
// step of more than kMaxRelayStep.
[[nodiscard]] std::optional<std::uint32_t> relaySequenceStep(std::optional<std::uint32_t> previous,
                                                             std::uint32_t next) noexcept;

class RelayTimeline {
public:
    struct Placement {
        std::uint32_t sequence = 0;
        std::uint64_t presentationNs = 0;
        bool reanchored = false;  // this frame started a run or moved the origin
    };

    // Ends the run: the next frame starts a new one with sequence 1.
    void reset() noexcept { *this = RelayTimeline{}; }

    // Places one frame arriving at nowNs. djStep is the DJ's own sequence step since its
    // previous relayed frame, none when the numbering broke (see relaySequenceStep).
    [[nodiscard]] Placement place(std::optional<std::uint32_t> djStep, std::uint64_t nowNs,
                                  std::uint64_t delayNs) noexcept;

    // The last host sequence given; 0 before the first frame of a run.
    [[nodiscard]] std::uint32_t hostSequence() const noexcept { return hostSequence_; }
    // The host time the current grid starts at; none before the first frame of a run.
    [[nodiscard]] std::optional<std::uint64_t> originNs() const noexcept {
        return running_ ? std::optional<std::uint64_t>(originNs_) : std::nullopt;
    }

private:
    bool running_ = false;
    std::uint64_t originNs_ = 0;
    std::uint32_t anchorSequence_ = 0;  // the host sequence presented at originNs_ + delay
    std::uint32_t hostSequence_ = 0;
};

}  // namespace velvane::dj
