#pragma once
// PlayoutClock: when the audio an output stream is asked for will be heard, on the host clock.
//
// The sound server tells, at each request for audio, when the next sample written will be
// heard. The stream itself is continuous: the first frame of a request is heard exactly one
// previous request's length after the previous one. So the clock extrapolates, and moves only
// when the readings have parted from it by more than the tolerance (a server underrun, a
// device change, slow drift).
//
// One reading alone is not trusted: on a busy machine a server or a client held up between
// taking its figures and stamping them makes a sample seem heard several ms off, for a few
// requests in a row. So the clock keeps the offsets of the last kReadings readings from its
// own timeline and moves by their median once that lies beyond the tolerance: a true jump
// moves it within kReadings / 2 + 1 requests, a few stray readings never.
//
// Not thread-safe: the output's render thread only. Real-time safe (no allocation, no locks).

#include "platform/clock.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velvane::audio {

class PlayoutClock {
public:
    // Readings whose median moves the clock.
    static constexpr std::size_t kReadings = 9;

    explicit PlayoutClock(std::chrono::nanoseconds tolerance = std::chrono::milliseconds{2}) noexcept
        : toleranceNs_(tolerance.count()) {}

    // Host time at which the first of `frames` frames about to be written at `rate` will be
    // heard, given the server's reading of that time. The first reading (after a reset or a
    // new rate) sets the timeline.
    [[nodiscard]] platform::HostNanos next(platform::HostNanos readingNs, std::size_t frames, double rate) noexcept;

    void reset() noexcept { havePrevious_ = false; }
    // How often the clock moved to follow its readings.
    [[nodiscard]] std::uint64_t resyncs() const noexcept { return resyncs_; }

private:
    void anchorAt(platform::HostNanos at, double rate) noexcept;
    [[nodiscard]] std::int64_t medianOffset() const noexcept;

    std::int64_t toleranceNs_;
    bool havePrevious_ = false;
    platform::HostNanos anchorNs_ = 0;     // playout time of the frame the timeline was last set at
    std::uint64_t framesSinceAnchor_ = 0;  // frames requested since then
    double anchorRate_ = 0;
    std::uint64_t resyncs_ = 0;
    // The last readings' offsets from the timeline (ns, reading minus timeline), oldest
    // overwritten first.
    std::array<std::int64_t, kReadings> offsets_{};
    std::size_t offsetCount_ = 0;
    std::size_t nextOffset_ = 0;
};

}  // namespace velvane::audio
