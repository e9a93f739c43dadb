#pragma once
// PCM16FrameAccumulator: cuts a stream of interleaved stereo int16 samples into whole
// 3840-byte frames (1920 samples each), oldest first; a remainder waits for more samples.
// It does not stamp frames: the source owning it keeps the media timeline.
//
// Real-time: both the remainder and the frame handed out live in the accumulator's own
// fixed storage, so cutting frames never allocates. A frame is valid only during the call
// that receives it.
//
// Not thread-safe: one thread at a time.

#include "audio/core/pcm_frame.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velvane::audio {

class PCM16FrameAccumulator {
public:
    static constexpr std::size_t samplesPerFrame = kPCMFrameSamples;

    // Appends samples and hands each frame now complete (kPCMFrameBytes, little-endian) to
    // frame(bytes), oldest first. frame returns whether to go on: false stops the cut and
    // drops the samples not yet cut (the run that wanted them is over). Returns false when
    // frame did. Fewer than 1920 pending samples give no frame.
    template <typename FrameFn>
    bool append(std::span<const std::int16_t> samples, FrameFn&& frame) {
        std::size_t used = 0;
        while (used < samples.size()) {
            const std::size_t take = std::min(samplesPerFrame - pending_, samples.size() - used);
            std::copy_n(samples.data() + used, take, pendingSamples_.data() + pending_);
            pending_ += take;
            used += take;
            if (pending_ < samplesPerFrame) break;
            pending_ = 0;
            if (!frame(std::span<const std::uint8_t>(cut()))) return false;
        }
        return true;
    }

    // Samples waiting for a whole frame (0 ... 1919).
    [[nodiscard]] std::size_t pendingSamples() const noexcept { return pending_; }
    // Pads a partial frame (1 ... 1919 samples) with zeros to a whole frame and hands it to
    // frame; nothing happens when no samples are pending. Used at the end of a stream.
    // Returns what frame returned (true when there was no frame).
    template <typename FrameFn>
    bool padAndFlush(FrameFn&& frame) {
        if (pending_ == 0) return true;
        std::fill(pendingSamples_.begin() + static_cast<std::ptrdiff_t>(pending_), pendingSamples_.end(),
                  std::int16_t{0});
        pending_ = 0;
        return frame(std::span<const std::uint8_t>(cut()));
    }
    // Drops the pending samples.
    void reset() noexcept { pending_ = 0; }

private:
    // The pending samples, a whole frame of them, as little-endian bytes in frame_.
    const std::array<std::uint8_t, kPCMFrameBytes>& cut() noexcept;

    std::array<std::int16_t, kPCMFrameSamples> pendingSamples_{};
    std::size_t pending_ = 0;
    std::array<std::uint8_t, kPCMFrameBytes> frame_{};
};

}  // namespace velvane::audio
