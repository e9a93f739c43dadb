/*
 * Writes a whole frame of pending samples as bytes, low byte first on any host: -2 (0xFFFE)
 * becomes FE FF.
 */
#include "audio/core/pcm16_frame_accumulator.h"

namespace velvane::audio {

const std::array<std::uint8_t, kPCMFrameBytes>& PCM16FrameAccumulator::cut() noexcept {
    for (std::size_t i = 0; i < samplesPerFrame; ++i) {
        const auto u = static_cast<std::uint16_t>(pendingSamples_[i]);
        frame_[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
        frame_[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return frame_;
}

}  // namespace velvane::audio
