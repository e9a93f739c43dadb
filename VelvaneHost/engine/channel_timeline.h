#pragma once
// ChannelTimeline: the presentation times of one channel's run (from a reset of its sequence to
// the next). Within a run every frame sent is stamped exactly one frame after the frame sent
// before it, whatever the host's timing: a burst of late frames after a stall keeps the grid,
// and no two frames ever share a time or step back, which would make every phone play audio
// twice. The one exception is a forward re-anchor, when the grid moves ahead once to follow
// the frames' media time (a source that skipped audio after a stall, a larger buffer delay,
// frames dropped here); it is counted, and it never moves back.
//
// A frame asks to play at its media time plus the buffer delay (no media time, 0: at the slot
// after its predecessor, or now plus the delay once that has passed). It is dropped whole,
// taking no sequence number, when
//   - it would play before the next slot of the grid (the delay shrank: the audio in between
//     is given up so the grid never steps back), or
//   - it would reach the phones less than kMinLeadNs before it plays (too late for their
//     buffer), including the first frames of a run;
// the next frame sent then moves the grid forward to its own time, once.
//
// A new run (a source switch, a restart) lays its own grid from its first frame's time, but
// never under the channel's last frame: until the new run has sent a frame, a frame that would
// play before the previous run's last frame has ended (that time plus one frame, within
// kSlotToleranceNs) is dropped as behind, so the phones never play two runs at once. The
// phones hear at most a frame's silence at the seam instead.
//
// Media-time gaps (a source that moved its timeline ahead after a stall, or a frame lost on
// the way from the source) are counted in whole frames as skipped.
//
// A plain value of the send path's (the engine's audio queue). plan() decides without
// changing anything, so the send path can hold a dropped frame's sequence number back;
// commit() records what was done.

#include <cstdint>

namespace velvane::engine {

class ChannelTimeline {
public:
    static constexpr std::uint64_t kFrameNs = 20'000'000;
    // A frame must reach the phones at least this long (four frames) before it plays.
    static constexpr std::uint64_t kMinLeadNs = 80'000'000;
    // A frame this close to its slot takes the slot.
    static constexpr std::uint64_t kSlotToleranceNs = 1'000'000;

    enum class Verdict : std::uint8_t { send, dropBehind, dropLate };

    struct Step {
        Verdict verdict = Verdict::send;
        std::uint64_t presentationNs = 0;  // when sent
        std::uint64_t forwardNs = 0;       // when sent: a forward re-anchor by this much (0: on the grid)
        std::uint64_t skippedFrames = 0;   // the media-time gap before this frame, in whole frames
        std::uint64_t mediaNs = 0;         // the frame's media time (0 given: the time it stands for)
        [[nodiscard]] bool sent() const noexcept { return verdict == Verdict::send; }
        [[nodiscard]] bool reanchored() const noexcept { return forwardNs > 0; }
    };

    // The run this timeline follows (0 before any, which is also the first run's number).
    [[nodiscard]] std::uint64_t run() const noexcept { return run_; }

    // What becomes of a frame of media time mediaNs (0: none) at nowNs with the buffer delay
    // delayNs, in the run this timeline follows (continuing) or in a new one.
    [[nodiscard]] Step plan(bool continuing, std::uint64_t mediaNs, std::uint64_t nowNs,
                            std::uint64_t delayNs) const noexcept;
    // Records step as done for a frame of run `run` (a run other than run() starts afresh).
    void commit(std::uint64_t run, const Step& step) noexcept;

private:
    std::uint64_t run_ = 0;
    std::uint64_t lastPresentationNs_ = 0;  // of the channel's last frame sent, in any run; 0: none yet
    bool runSent_ = false;                  // the run has sent a frame (lastPresentationNs_ is its)
    std::uint64_t lastMediaNs_ = 0;         // the latest of the run's frames, sent or dropped; 0: none
};

}  // namespace velvane::engine
