#pragma once
// PlayoutClock: when the audio an output stream is asked for will be heard, on the host clock.
//
// The sound server reports, at each request for audio, the latency of a sample written now
// (buffered audio plus the device's own latency). now + latency jitters by a fraction of a
// millisecond from request to request, while the stream itself is continuous: the first frame
// of a request is heard exactly one previous request's length after the previous one. So the
// clock extrapolates, and follows the measurement only when the two part by more than the
// tolerance (a server underrun, a device change, slow drift). Reads that follow the clock
// never repeat or skip samples because of measurement noise.
//
// Not thread-safe: the output's render thread only. Real-time safe (no allocation, no locks).

#include "platform/clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velvane::audio {

class PlayoutClock {
public:
    explicit PlayoutClock(std::chrono::nanoseconds tolerance = std::chrono::milliseconds{2}) noexcept
        : toleranceNs_(tolerance.count()) {}

    // Host time at which the first of `frames` frames about to be written at `rate` will be
    // heard. latencyNs is the server's latency for a sample written now; none when it has no
    // timing yet (now is used).
    [[nodiscard]] platform::HostNanos next(platform::HostNanos now, std::optional<std::uint64_t> latencyNs,
                                           std::size_t frames, double rate) noexcept;

    void reset() noexcept { havePrevious_ = false; }
    // How often the clock followed the measurement instead of extrapolating.
    [[nodiscard]] std::uint64_t resyncs() const noexcept { return resyncs_; }

private:
    std::int64_t toleranceNs_;
    bool havePrevious_ = false;
    platform::HostNanos anchorNs_ = 0;     // playout time of the frame the timeline was last set at
    std::uint64_t framesSinceAnchor_ = 0;  // frames requested since then
    double anchorRate_ = 0;
    std::uint64_t resyncs_ = 0;
};

}  // namespace velvane::audio
