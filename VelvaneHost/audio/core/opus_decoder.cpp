/*
 * Runs one packet, or one loss, at a time through a libopus decoder into a reused int16 buffer,
 * then writes the samples out as a new stereo byte frame. make() is the only way to get an object,
 * so a decoder state exists whenever decode() runs. That state carries over between calls, so
 * packets and losses have to be given in stream order.
 */
#include "audio/core/opus_decoder.h"

#include "audio/core/pcm_frame.h"

#include <opus/opus.h>

#include <limits>
#include <string>

namespace velvane::audio {

platform::Result<std::unique_ptr<OpusDecoder>> OpusDecoder::make(std::int32_t sampleRate, std::int32_t channels) {
    if (channels != 1 && channels != 2) {
        return platform::fail("Opus decoder for " + std::to_string(channels) + " channels: only 1 or 2 are possible");
    }
    int error = OPUS_OK;
    ::OpusDecoder* decoder = opus_decoder_create(sampleRate, channels, &error);
    if (decoder == nullptr || error != OPUS_OK) {
        if (decoder != nullptr) opus_decoder_destroy(decoder);
        return platform::fail("Opus decoder at " + std::to_string(sampleRate) + " Hz could not be created: " +
                                  opus_strerror(error),
                              error);
    }
    // From here the object owns the libopus state and its destructor frees it.
    return std::unique_ptr<OpusDecoder>(new OpusDecoder(decoder, channels));
}

OpusDecoder::OpusDecoder(::OpusDecoder* decoder, std::int32_t channels)
    : decoder_(decoder),
      channels_(channels),
      pcmScratch_(kPCMFrameSampleFrames * static_cast<std::size_t>(channels), 0) {}

OpusDecoder::~OpusDecoder() {
    opus_decoder_destroy(decoder_);
}

std::optional<std::vector<std::uint8_t>> OpusDecoder::decode(std::optional<std::span<const std::uint8_t>> packet,
                                                             bool fec) {
    const auto frameSize = static_cast<int>(kPCMFrameSampleFrames);
    int n = 0;
    if (packet) {
        if (packet->size() > static_cast<std::size_t>(std::numeric_limits<opus_int32>::max())) return std::nullopt;
        // With the flag set, libopus decodes the redundant copy of the preceding frame carried in
        // this packet, not the packet's own audio.
        n = opus_decode(decoder_, packet->data(), static_cast<opus_int32>(packet->size()), pcmScratch_.data(),
                        frameSize, fec ? 1 : 0);
    } else {
        n = opus_decode(decoder_, nullptr, 0, pcmScratch_.data(), frameSize, 0);
    }
    // A 10 ms packet at 48 kHz gives 480, and the rest of the scratch buffer would still hold
    // older samples. Error codes are negative and end here too.
    if (n != frameSize) return std::nullopt;

    std::vector<std::uint8_t> frame(kPCMFrameBytes);
    for (std::size_t i = 0; i < kPCMFrameSampleFrames; ++i) {
        const std::int16_t left = pcmScratch_[channels_ == 2 ? 2 * i : i];
        const std::int16_t right = pcmScratch_[channels_ == 2 ? 2 * i + 1 : i];
        // Split as unsigned so that the bytes come out the same on any host: -2 becomes 0xFFFE and
        // is written as FE, FF.
        const auto l = static_cast<std::uint16_t>(left);
        const auto r = static_cast<std::uint16_t>(right);
        frame[4 * i] = static_cast<std::uint8_t>(l & 0xFF);
        frame[4 * i + 1] = static_cast<std::uint8_t>(l >> 8);
        frame[4 * i + 2] = static_cast<std::uint8_t>(r & 0xFF);
        frame[4 * i + 3] = static_cast<std::uint8_t>(r >> 8);
    }
    return frame;
}

}  // namespace velvane::audio
