#pragma once
// One DJ channel's timeline: it gives each relayed DJ frame a host sequence number and
// a presentation time on the host's own 20 ms grid, so the frames of a channel sit exactly
// 20 ms apart however their arrival jitters, and a channel's presentation times never go
// backwards (for a given buffer delay).
//
// The grid starts at the first frame of a run (its origin, presentation = arrival + delay)
// and advances by the DJ's own sequence step, so a frame lost between DJ and host leaves its
// slot empty instead of pulling later frames 20 ms earlier. The grid is re-anchored at the
// arriving frame (presentation = now + delay, but never before the slot after the last frame
// placed) when:
//   - the DJ's numbering breaks (a step of more than 50 frames, about 1 s, or a new run of
//     numbers), as after a pause, a capture restart or the DJ reconnecting;
//   - a frame would reach guests with less than delay - 80 ms of lead (the DJ paused without
//     telling, the link was out longer than the delay, or the DJ's clock runs slower than the
//     host's): the grid moves forward.
// A frame that would be presented more than delay + 200 ms from now (the DJ's clock runs
// faster than the host's, or a run was anchored on a late frame) is dropped and takes no
// slot, so the grid loses 20 ms instead of moving back. So presentation - now stays within
// [delay - 80 ms, delay + 200 ms] for every frame placed in order.
//
// A frame overtaken on the way (placeLate) takes its own slot, the one its DJ number gives it
// on the grid, when that slot is still at least one frame ahead of now (its lead is what the
// way left of it); otherwise it is dropped. It never moves the grid or takes another frame's
// slot, so presentation times still rise with host sequences. Its slot is known while the
// host numbers follow the DJ's one for one back to it: across a forward re-anchor of the run
// (the grid before it is kept for such frames), not across a broken numbering or a frame
// dropped as too early. Copies of a frame are the caller's to drop (relayFrameOrder).
//
// A plain value with no lock: HostDJTimelines keeps one per channel on the audio queue. Every
// operation is constant time, allocation-free and free of signed arithmetic, so no input can
// overflow it (sums saturate at the top of the 64-bit range).

#include <cstdint>
#include <optional>

namespace velvane::dj {

inline constexpr std::uint64_t kRelayFrameNs = 20'000'000;
// A DJ sequence step larger than this (about 1 s of frames) breaks the run; a frame at most
// this far behind the last one relayed is a late copy.
inline constexpr std::uint32_t kMaxRelayStep = 50;
inline constexpr std::uint64_t kRelayLateMarginNs = 80'000'000;
inline constexpr std::uint64_t kRelayEarlyMarginNs = 200'000'000;
// A frame overtaken on the way still goes out while its slot is at least this far ahead.
inline constexpr std::uint64_t kRelayLateFrameLeadNs = kRelayFrameNs;

// The buffer delay in nanoseconds: milliseconds clamped to 300..1500 (below 300 or not a
// number gives 300), rounded to the nearest nanosecond with halves away from zero.
[[nodiscard]] std::uint64_t clampedRelayDelayNs(double delayMs) noexcept;

// The forward step from one DJ sequence number to the next (wrapping at 32 bits), or none
// when the numbering breaks: no earlier number, the same number, a step backwards, or a
// step of more than kMaxRelayStep.
[[nodiscard]] std::optional<std::uint32_t> relaySequenceStep(std::optional<std::uint32_t> previous,
                                                             std::uint32_t next) noexcept;

// How a DJ frame stands to the DJ's last one (`previous`, its own number) and to the numbers
// that arrived lately (`recent`: bit n set when previous - n arrived; bit 0 is previous):
//   - newer: the first frame, a step forward, or a new run of numbers: a step further back
//     than kMaxRelayStep, or a 1 after a higher number (a DJ numbers each capture run from 1);
//   - copy: the same number again, or one behind that already arrived;
//   - overtaken: at most kMaxRelayStep behind and not arrived yet.
enum class RelayFrameOrder : std::uint8_t { newer, copy, overtaken };
[[nodiscard]] RelayFrameOrder relayFrameOrder(std::optional<std::uint32_t> previous, std::uint64_t recent,
                                              std::uint32_t next) noexcept;

class DJChannelTimeline {
public:
    struct Placement {
        std::uint32_t sequence = 0;
        std::uint64_t presentationNs = 0;
        bool reanchored = false;  // this frame started a run or moved the origin
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    // Ends the run: the next frame starts a new one with sequence 1.
    void reset() noexcept { *this = DJChannelTimeline{}; }

    // Places one frame arriving at nowNs. djStep is the DJ's own sequence step since its
    // previous frame, none when the numbering broke (see relaySequenceStep). None when the
    // frame is to be dropped: it would reach guests too early, and the grid gives its slot to
    // the next frame.
    [[nodiscard]] std::optional<Placement> place(std::optional<std::uint32_t> djStep, std::uint64_t nowNs,
                                                 std::uint64_t delayNs) noexcept;

    // Places a frame that arrives after later ones: `behind` DJ sequence steps before the last
    // frame given to place() (1 or more). None when its slot is not known (see above) or is
    // less than kRelayLateFrameLeadNs ahead of now: the frame is dropped. Changes nothing.
    [[nodiscard]] std::optional<Placement> placeLate(std::uint32_t behind, std::uint64_t nowNs,
                                                     std::uint64_t delayNs) const noexcept;
    // From the next frame on, frames before it have no slot here (another DJ's frames came
    // before: the numbering is not this DJ's).
    void forgetLateFrames() noexcept { lateSteps_ = 0; }

    // The last host sequence given (or passed over by a dropped frame); 0 before the first
    // frame of a run.
    [[nodiscard]] std::uint32_t hostSequence() const noexcept { return hostSequence_; }
    // The host time the current grid starts at; none before the first frame of a run.
    [[nodiscard]] std::optional<std::uint64_t> originNs() const noexcept {
        return running_ ? std::optional<std::uint64_t>(originNs_) : std::nullopt;
    }

private:
    bool running_ = false;
    std::uint64_t originNs_ = 0;        // grid time (presentation less the delay) of anchorSequence_
    std::uint32_t anchorSequence_ = 0;  // the host sequence presented at originNs_ + delay
    std::uint32_t hostSequence_ = 0;
    std::uint64_t lastSlotNs_ = 0;      // grid time of the last frame placed in this run
    // The grid before the last forward re-anchor, for frames overtaken across it.
    bool hasPreviousGrid_ = false;
    std::uint64_t previousOriginNs_ = 0;
    std::uint32_t previousAnchorSequence_ = 0;
    // DJ steps back from the last frame given to place() over which host sequences follow the
    // DJ's one for one.
    std::uint32_t lateSteps_ = 0;
};

}  // namespace velvane::dj
