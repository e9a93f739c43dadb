/*
 * Converts between PCM bytes and int16 samples with shifts instead of a memory copy, so the bytes
 * are little-endian whatever the host's own order.
 */
#include "audio/core/pcm_frame.h"

namespace velvane::audio {

std::vector<std::int16_t> int16SamplesFromData(std::span<const std::uint8_t> data) {
    std::vector<std::int16_t> samples(data.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<std::uint16_t>(data[2 * i]);
        const auto hi = static_cast<std::uint16_t>(data[2 * i + 1]);
        // Bytes FE FF join to 0xFFFE, and the final cast turns that into -2.
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return samples;
}

std::vector<std::uint8_t> dataFromInt16Samples(std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> data(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Unsigned, so the shift below brings in zeros, not sign bits.
        const auto u = static_cast<std::uint16_t>(samples[i]);
        data[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
        data[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return data;
}

}  // namespace velvane::audio
