#pragma once
// OpusEncoder: one 20 ms PCM frame in, one Opus packet out (libopus, 48 kHz stereo).
//
// Settings, applied in this order at creation: application audio, bit rate as given,
// constant bit rate, complexity 5, signal music, input depth 16 bits, in-band forward error
// correction on or off, expected packet loss 10 % with correction and 0 % without, 20 ms
// frames. Packets are written into a 4000-byte scratch buffer that is reused.
//
// One thread at a time (the engine's audio queue, or the DJ role's audio queue).
// Nothing throws: creation fails with a reason, an encode gives nothing, and the caller sends
// PCM instead.

#include "platform/status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct OpusEncoder;  // libopus state

namespace velvane::audio {

// What libopus reports back for an encoder (the request codes' GET forms).
struct OpusEncoderSettings {
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t application = 0;
    std::int32_t bitrate = 0;
    std::int32_t vbr = 0;
    std::int32_t complexity = 0;
    std::int32_t signal = 0;
    std::int32_t lsbDepth = 0;
    std::int32_t inbandFec = 0;
    std::int32_t packetLossPercent = 0;
    std::int32_t frameDuration = 0;  // OPUS_FRAMESIZE_* code
    bool operator==(const OpusEncoderSettings&) const = default;
};

class OpusEncoder {
public:
    static constexpr std::size_t kMaxPacketBytes = 4000;
    static constexpr int kFecPacketLossPercent = 10;

    // Fails, saying why, when libopus refuses to create the encoder (its own error code and
    // text) or refuses the bit rate: one that is not positive (OPUS_AUTO and OPUS_BITRATE_MAX
    // aside). A positive rate out of range is not a refusal: libopus clamps it.
    [[nodiscard]] static platform::Result<std::unique_ptr<OpusEncoder>> make(std::int32_t bitrate, bool fec);
    ~OpusEncoder();
    OpusEncoder(const OpusEncoder&) = delete;
    OpusEncoder& operator=(const OpusEncoder&) = delete;

    // Encodes the first 3840 bytes of frame as 960 stereo sample frames. A frame shorter than
    // 3840 bytes, or a libopus error, gives nullopt. Allocates only the returned packet.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> frame);
    // As encode(), without allocating: the packet lives in the scratch buffer until the
    // next call. Empty span on failure.
    [[nodiscard]] std::span<const std::uint8_t> encodeInPlace(std::span<const std::uint8_t> frame);
    // As encode(), into the caller's buffer (at most kMaxPacketBytes of it are used): the
    // packet's size, 0 on failure. Allocates nothing.
    [[nodiscard]] std::size_t encodeInto(std::span<const std::uint8_t> frame, std::span<std::uint8_t> packet);

    [[nodiscard]] std::int32_t bitrate() const noexcept { return bitrate_; }
    [[nodiscard]] bool fec() const noexcept { return fec_; }
    // Reads the encoder's settings back from libopus.
    [[nodiscard]] OpusEncoderSettings settings() const;

private:
    OpusEncoder(::OpusEncoder* encoder, std::int32_t bitrate, bool fec);

    ::OpusEncoder* encoder_;
    std::vector<std::uint8_t> scratch_;  // kMaxPacketBytes
    std::int32_t bitrate_;
    bool fec_;
};

}  // namespace velvane::audio
