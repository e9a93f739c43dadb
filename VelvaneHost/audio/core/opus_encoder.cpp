/*
 * Creates and configures a libopus encoder, then turns PCM frames into packets along one path:
 * encode() copies what encodeInPlace() returns, and encodeInPlace() calls encodeInto() on the
 * object's own scratch buffer. The libopus state persists between calls, so frames have to be
 * given in stream order. settings() asks libopus itself, while the stored bit rate and correction
 * flag are those requested at creation.
 */
#include "audio/core/opus_encoder.h"

#include "audio/core/pcm_frame.h"

#include <opus/opus.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace velvane::audio {

namespace {

// The 960 sample frames passed to each encode last 20 ms only at this rate, so the two must change
// together.
constexpr opus_int32 kRate = 48000;
constexpr int kChannels = 2;
constexpr int kComplexity = 5;
constexpr int kInputDepthBits = 16;

}  // namespace

platform::Result<std::unique_ptr<OpusEncoder>> OpusEncoder::make(std::int32_t bitrate, bool fec) {
    int error = OPUS_OK;
    ::OpusEncoder* encoder = opus_encoder_create(kRate, kChannels, OPUS_APPLICATION_AUDIO, &error);
    if (encoder == nullptr || error != OPUS_OK) {
        if (encoder != nullptr) opus_encoder_destroy(encoder);
        return platform::fail(std::string("Opus encoder could not be created: ") + opus_strerror(error), error);
    }
    // An encoder left at its default rate would send at a rate nobody chose.
    if (const int refused = opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bitrate)); refused != OPUS_OK) {
        // No OpusEncoder owns the state yet, so a failure in make() has to free it before
        // returning.
        opus_encoder_destroy(encoder);
        return platform::fail("Opus refused the bit rate " + std::to_string(bitrate) + ": " + opus_strerror(refused),
                              refused);
    }
    // The other results are ignored: libopus clamps out-of-range values itself, and an encoder
    // with such a setting refused still encodes as configured otherwise.
    (void)opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
    (void)opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(kComplexity));
    (void)opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
    (void)opus_encoder_ctl(encoder, OPUS_SET_LSB_DEPTH(kInputDepthBits));
    (void)opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(fec ? 1 : 0));
    (void)opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(fec ? kFecPacketLossPercent : 0));
    (void)opus_encoder_ctl(encoder, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS));
    return std::unique_ptr<OpusEncoder>(new OpusEncoder(encoder, bitrate, fec));
}

// Takes ownership of encoder. scratch_ gets its full size here and is not resized later, which
// keeps encodeInPlace() free of allocation.
OpusEncoder::OpusEncoder(::OpusEncoder* encoder, std::int32_t bitrate, bool fec)
    : encoder_(encoder), scratch_(kMaxPacketBytes, 0), bitrate_(bitrate), fec_(fec) {}

OpusEncoder::~OpusEncoder() {
    opus_encoder_destroy(encoder_);
}

std::size_t OpusEncoder::encodeInto(std::span<const std::uint8_t> frame, std::span<std::uint8_t> packet) {
    // The copy below reads a full frame whatever the span's size, so a shorter one has to be
    // refused first.
    if (frame.size() < kPCMFrameBytes || packet.empty()) return 0;
    // The frame's bytes are little-endian int16; copy rather than alias so that an odd
    // address is never read as int16.
    opus_int16 pcm[kPCMFrameSamples];
    std::memcpy(pcm, frame.data(), kPCMFrameBytes);
    // opus_encode expects native int16. On a big-endian host the bytes 34, 12 load as 0x3412 and
    // are swapped to 0x1234; on a little-endian host no swap is needed.
    if constexpr (std::endian::native == std::endian::big) {
        for (auto& s : pcm) s = static_cast<opus_int16>(static_cast<std::uint16_t>((static_cast<std::uint16_t>(s) >> 8) | (static_cast<std::uint16_t>(s) << 8)));
    }
    // The smaller limit wins: a 1500-byte buffer is not overrun, and for a larger one libopus is
    // told 4000, which also keeps the cast in range.
    const opus_int32 n = opus_encode(encoder_, pcm, static_cast<int>(kPCMFrameSampleFrames), packet.data(),
                                     static_cast<opus_int32>(std::min<std::size_t>(packet.size(), kMaxPacketBytes)));
    // Negative results are libopus error codes, which would turn into huge sizes if cast.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// encode() writes to scratch_ as well and so overwrites a packet returned here, while encodeInto()
// with the caller's own buffer leaves it intact.
std::span<const std::uint8_t> OpusEncoder::encodeInPlace(std::span<const std::uint8_t> frame) {
    const std::size_t n = encodeInto(frame, scratch_);
    return {scratch_.data(), n};
}

std::optional<std::vector<std::uint8_t>> OpusEncoder::encode(std::span<const std::uint8_t> frame) {
    const auto packet = encodeInPlace(frame);
    if (packet.empty()) return std::nullopt;
    return std::vector<std::uint8_t>(packet.begin(), packet.end());
}

// The variable value is shared by all requests, so each result is checked before it is stored;
// otherwise a refused request would report the previous answer. A refused one leaves its field at
// 0.
OpusEncoderSettings OpusEncoder::settings() const {
    OpusEncoderSettings s;
    opus_int32 value = 0;
    if (opus_encoder_ctl(encoder_, OPUS_GET_SAMPLE_RATE(&value)) == OPUS_OK) s.sampleRate = value;
    s.channels = kChannels;
    if (opus_encoder_ctl(encoder_, OPUS_GET_APPLICATION(&value)) == OPUS_OK) s.application = value;
    // Can differ from bitrate(), which keeps the requested number even when libopus has clamped
    // it.
    if (opus_encoder_ctl(encoder_, OPUS_GET_BITRATE(&value)) == OPUS_OK) s.bitrate = value;
    if (opus_encoder_ctl(encoder_, OPUS_GET_VBR(&value)) == OPUS_OK) s.vbr = value;
    if (opus_encoder_ctl(encoder_, OPUS_GET_COMPLEXITY(&value)) == OPUS_OK) s.complexity = value;
    if (opus_encoder_ctl(encoder_, OPUS_GET_SIGNAL(&value)) == OPUS_OK) s.signal = value;
    if (opus_encoder_ctl(encoder_, OPUS_GET_LSB_DEPTH(&value)) == OPUS_OK) s.lsbDepth = value;
    if (opus_encoder_ctl(encoder_, OPUS_GET_INBAND_FEC(&value)) == OPUS_OK) s.inbandFec = value;
    if (opus_encoder_ctl(encoder_, OPUS_GET_PACKET_LOSS_PERC(&value)) == OPUS_OK) s.packetLossPercent = value;
    if (opus_encoder_ctl(encoder_, OPUS_GET_EXPERT_FRAME_DURATION(&value)) == OPUS_OK) s.frameDuration = value;
    return s;
}

}  // namespace velvane::audio
