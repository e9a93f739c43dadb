#pragma once
// OpusDecoder: one Opus packet in, one 20 ms PCM frame (3840 bytes) out (libopus).
//
// Every caller makes it with 48000 Hz and 2 channels. A decode must produce exactly 960
// samples per channel; any other result (a 10 ms packet, a 40 ms packet, a corrupt packet)
// is discarded. A mono decoder's frame carries its channel on both sides.
//
// One thread at a time (the engine's audio queue). Nothing throws.

#include "platform/status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct OpusDecoder;  // libopus state

namespace velvane::audio {

class OpusDecoder {
public:
    // Fails, saying why, for a channel count other than 1 or 2, or when libopus cannot create
    // a decoder for this rate (8, 12, 16, 24 or 48 kHz; its own error code and text).
    [[nodiscard]] static platform::Result<std::unique_ptr<OpusDecoder>> make(std::int32_t sampleRate = 48000,
                                                                             std::int32_t channels = 2);
    ~OpusDecoder();
    OpusDecoder(const OpusDecoder&) = delete;
    OpusDecoder& operator=(const OpusDecoder&) = delete;

    // Decodes packet into one 3840-byte little-endian frame, with libopus's forward-error-
    // correction flag as given. nullopt packet: 960 samples of loss concealment (flag off).
    // nullopt result when libopus fails or gives other than 960 samples per channel.
    // Allocates only the returned frame.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> decode(
        std::optional<std::span<const std::uint8_t>> packet, bool fec = false);

private:
    OpusDecoder(::OpusDecoder* decoder, std::int32_t channels);

    ::OpusDecoder* decoder_;
    std::int32_t channels_;
    std::vector<std::int16_t> pcmScratch_;  // 960 x channels
};

}  // namespace velvane::audio
