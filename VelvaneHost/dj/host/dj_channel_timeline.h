#pragma once
// One DJ channel's timeline: it gives each relayed DJ frame a host sequence number and
// a presentation time on the host's own 20 ms grid, so the frames of a channel sit exactly
// 20 ms apart however their arrival jitters, and a channel's presentation times never go
// backwards (for a given buffer delay).
//
// The grid starts at the first frame of a run (its origin, presentation = arrival + delay)
// and advances by the DJ's own sequence step, so a frame lost between DJ and host leaves its
// slot empty instead of pulling later frames 20 ms earlier. Jitter inside the lead never moves
// it: a frame takes its slot while that is at least kRelayLateFrameLeadNs ahead of now, however
// late or early against the first frame it arrived. The grid moves only for what persists:
//   - a DJ clock slower than the host's, or a lasting rise in the way's delay: when even the
//     earliest frames of a block of kRelayLeadBlockFrames came kRelayLateFloorNs late, the
//     grid moves forward by as much (see kRelayLeadBlockFrames);
//   - a DJ clock faster than the host's, or a run anchored on a late frame: when even the
//     latest frames of a block came kRelayEarlyFloorNs early, the next frame is dropped and
//     the grid gives its slot back (20 ms); so is any frame that would be presented more than
//     twice the delay from now;
//   - frames whose slots have passed are dropped (counted late); when they keep coming
//     (kRelayLateFramesToMove of them within kRelayLateSpellNs, the first and last at least
//     kRelayLateRunNs of arrivals apart, as when the DJ's frames stood still upstream), the grid
//     starts again at the late frame (presentation = now + delay). Late frames that arrive
//     together (the backlog after the link stalled) are only dropped;
//   - when the DJ's numbering breaks (a step of more than 50 frames, about 1 s, or a new run of
//     numbers, as after a capture restart, a pause or the DJ reconnecting) the grid starts again
//     at the arriving frame, but never before the slot after the last frame placed.
//
// A frame overtaken on the way (placeLate) takes its own slot, the one its DJ number gives it
// on the grid, when that slot is still at least one frame ahead of now; otherwise it is
// dropped. It never moves the grid or takes another frame's slot, so presentation times still
// rise with host sequences. Its slot is known while the host numbers follow the DJ's one for
// one back to it on the current grid: not across a move of the grid (slots before a forward
// move have passed), a broken numbering or a frame dropped as too early. The frames a DJ sent
// just before the first frame of a fresh run (`earlier` of place) have slots before the origin.
// Copies of a frame are the caller's to drop (relayFrameOrder).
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
// The grid follows a DJ clock that runs slow or fast by the leads of whole blocks of frames
// placed in order: when every frame of a block had at most delay - kRelayLateFloorNs of lead,
// the grid moves forward by what the block's earliest frame lacked; when every one had at least
// delay + kRelayEarlyFloorNs, the next frame gives its slot back. Jitter cannot do either: the
// block's earliest and latest frames stand where the grid's first frame did.
inline constexpr std::uint32_t kRelayLeadBlockFrames = 50;
inline constexpr std::uint64_t kRelayLateFloorNs = 80'000'000;
inline constexpr std::uint64_t kRelayEarlyFloorNs = 200'000'000;
// A frame (in order or overtaken) still goes out while its slot is at least this far ahead.
inline constexpr std::uint64_t kRelayLateFrameLeadNs = kRelayFrameNs;
// Frames keep arriving too late when this many miss their slots within kRelayLateSpellNs, the
// first and the last at least kRelayLateRunNs of arrivals apart.
inline constexpr std::uint32_t kRelayLateFramesToMove = 3;
inline constexpr std::uint64_t kRelayLateSpellNs = 2'000'000'000;
inline constexpr std::uint64_t kRelayLateRunNs = 2 * kRelayFrameNs;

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
//     than kMaxRelayStep, or a second 1 (a DJ numbers each capture run from 1);
//   - copy: the same number again, or one behind that already arrived;
//   - overtaken: at most kMaxRelayStep behind and not arrived yet (a run's own 1 included).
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
    // previous frame, none when the numbering broke (see relaySequenceStep). `earlier`: when
    // this frame starts a fresh run, how many frames the DJ numbered just before it may still
    // arrive (they get the slots before it). None when the frame is dropped (too early or too
    // late, see counts()). reanchored is also set on a frame from which the grid moved forward.
    [[nodiscard]] std::optional<Placement> place(std::optional<std::uint32_t> djStep, std::uint64_t nowNs,
                                                 std::uint64_t delayNs, std::uint32_t earlier = 0) noexcept;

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
    // What place() did in this run: forward moves of the grid (not the start of a run, nor a
    // broken numbering) and frames dropped as too early or too late.
    struct Counts {
        std::uint64_t moves = 0;
        std::uint64_t early = 0;
        std::uint64_t late = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };
    [[nodiscard]] const Counts& counts() const noexcept { return counts_; }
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
    // DJ steps back from the last frame given to place() over which host sequences follow the
    // DJ's one for one.
    std::uint32_t lateSteps_ = 0;
    // Frames before the anchor with slots on this grid (a fresh run's `earlier`).
    std::uint32_t roomSteps_ = 0;
    // The frames that missed their slots lately: how many, and when the first arrived.
    std::uint32_t lateSpellFrames_ = 0;
    std::uint64_t lateSpellStartNs_ = 0;
    // The leads of the frames placed in order since the last block ended.
    struct LeadBlock {
        std::uint32_t frames = 0;
        std::uint64_t minLeadNs = 0;
        std::uint64_t maxLeadNs = 0;
    };
    LeadBlock block_;
    bool giveBackSlot_ = false;  // the next frame in order is dropped as too early
    Counts counts_;

    // Notes a placed frame's lead; at the end of a block may move the grid from this frame on.
    void noteLead(std::uint64_t leadNs, std::uint64_t delayNs, Placement& placed) noexcept;
};

}  // namespace velvane::dj
