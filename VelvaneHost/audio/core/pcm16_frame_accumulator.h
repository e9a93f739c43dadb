#pragma once
// PCM16FrameAccumulator: cuts a stream of interleaved stereo int16 samples into whole
// 3840-byte frames (1920 samples each), oldest first; a remainder waits for more samples.
// It does not stamp frames: the source owning it keeps the media timeline.
//
// Not thread-safe: one thread at a time.

#include "audio/core/pcm_frame.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velvane::audio {

class PCM16FrameAccumulator {
public:
    static constexpr std::size_t samplesPerFrame = kPCMFrameSamples;

    // Appends samples; returns the complete frames now available (each kPCMFrameBytes,
    // little-endian), oldest first. Fewer than 1920 pending samples give none.
    [[nodiscard]] std::vector<PCMFrame> append(std::span<const std::int16_t> samples);

    // Samples waiting for a whole frame (0 ... 1919).
    [[nodiscard]] std::size_t pendingSamples() const noexcept { return pending_.size(); }
    // Pads a partial frame (1 ... 1919 samples) with zeros to a whole frame and returns it;
    // returns nothing when no samples are pending. Used at the end of a stream.
    [[nodiscard]] std::vector<PCMFrame> padAndFlush();
    // Drops the pending samples.
    void reset() noexcept { pending_.clear(); }

private:
    std::vector<std::int16_t> pending_;
};

}  // namespace velvane::audio
