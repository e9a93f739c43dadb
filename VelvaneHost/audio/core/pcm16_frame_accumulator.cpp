#include "audio/core/pcm16_frame_accumulator.h"

#include <algorithm>

namespace velvane::audio {

std::vector<PCMFrame> PCM16FrameAccumulator::append(std::span<const std::int16_t> samples) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    std::vector<PCMFrame> frames;
    if (pending_.size() < samplesPerFrame) return frames;
    const std::size_t whole = pending_.size() / samplesPerFrame;
    frames.reserve(whole);
    for (std::size_t f = 0; f < whole; ++f) {
        PCMFrame frame(kPCMFrameBytes);
        const std::int16_t* src = pending_.data() + f * samplesPerFrame;
        for (std::size_t i = 0; i < samplesPerFrame; ++i) {
            const auto u = static_cast<std::uint16_t>(src[i]);
            frame[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
            frame[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
        }
        frames.push_back(std::move(frame));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole * samplesPerFrame));
    return frames;
}

std::vector<PCMFrame> PCM16FrameAccumulator::padAndFlush() {
    if (pending_.empty()) return {};
    pending_.resize(samplesPerFrame, 0);
    return append({});
}

}  // namespace velvane::audio
