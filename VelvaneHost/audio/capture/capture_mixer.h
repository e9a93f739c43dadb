#pragma once
// CaptureMixer: sums the playback streams of other applications, each recorded separately,
// into one continuous stereo stream for system audio capture.
//
// Each input (one application stream) delivers chunks of interleaved stereo float at the
// mixer's rate, whenever the sound server hands them over. All inputs are rendered by the same
// output clock, so their sample counts advance together, but their chunks arrive at different
// moments and an input may pause (a paused player delivers nothing). The mixer therefore keeps
// a short ring indexed by absolute sample position:
//   - an input's samples follow each other without gaps; a new input, or one that fell behind
//     what was already released (it paused), continues at the released end;
//   - while any input is live (delivered within `staleAfter`), the mix is released up to the
//     slowest live input, but never holds back more than `maxLead` behind the fastest;
//   - while none is live, silence is released at the pace of the host clock, so capture keeps
//     delivering frames when nothing plays.
// Relative alignment of different applications' streams is within one chunk; each stream's
// own samples stay continuous.
//
// Not thread-safe: one thread at a time (the sound server connection's thread). Allocates
// only when a new input appears and when `out` grows.

#include "platform/clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velvane::audio {

struct CaptureMixerOptions {
    std::int64_t ringFrames = 16384;                    // power of two; ~340 ms at 48 kHz
    std::chrono::nanoseconds staleAfter{60'000'000};    // an input silent this long stops holding the mix
    std::chrono::nanoseconds maxLead{100'000'000};      // the most a slow live input holds the mix back
};

class CaptureMixer {
public:
    explicit CaptureMixer(double sampleRate, CaptureMixerOptions options = {});

    // Forgets every input and the ring; silence is released from `now` on.
    void reset(platform::HostNanos now);

    // Adds one chunk of `frames` interleaved stereo samples from input `id`, received at now.
    // Samples beyond what the ring can hold ahead of the released end are dropped (counted).
    void write(std::uint32_t id, const float* interleaved, std::size_t frames, platform::HostNanos now);

    // The input stopped (its stream ended). What it wrote is still released.
    void removeInput(std::uint32_t id);

    // Releases the mix up to what the inputs and the clock allow, appending interleaved stereo
    // float to `out`. Returns the number of sample frames appended.
    std::size_t advance(platform::HostNanos now, std::vector<float>& out);

    [[nodiscard]] double sampleRate() const noexcept { return rate_; }
    [[nodiscard]] std::int64_t releasedFrames() const noexcept { return released_; }
    [[nodiscard]] std::size_t inputCount() const noexcept { return inputs_.size(); }
    [[nodiscard]] std::uint64_t droppedFrames() const noexcept { return dropped_; }

private:
    struct Input {
        std::uint32_t id = 0;
        std::int64_t nextPos = 0;           // ring position of its next sample
        platform::HostNanos lastWriteNs = 0;
    };
    struct IdleAnchor {
        platform::HostNanos ns = 0;
        std::int64_t pos = 0;
    };

    Input& inputFor(std::uint32_t id);

    double rate_;
    CaptureMixerOptions options_;
    std::int64_t mask_;
    std::int64_t maxLeadFrames_;
    std::vector<float> ring_;               // interleaved; released cells are zeroed
    std::vector<Input> inputs_;
    std::int64_t released_ = 0;             // positions below this have been released
    std::int64_t writtenEnd_ = 0;           // one past the furthest sample any input wrote
    std::optional<IdleAnchor> idle_;
    std::uint64_t dropped_ = 0;
};

}  // namespace velvane::audio
