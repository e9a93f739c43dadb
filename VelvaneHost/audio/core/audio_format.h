#pragma once
// Description of a PCM buffer's layout, and the one target format every source converts to.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velvane::audio {

// The common sample formats a decoder or capture stream can hand us.
enum class SampleFormat : std::uint8_t {
    uint8,    // unsigned 8-bit, offset 128
    int16,    // signed 16-bit
    int32,    // signed 32-bit
    float32,  // 32-bit float, full scale is ±1
    float64,  // 64-bit float, full scale is ±1
};

[[nodiscard]] std::size_t bytesPerSample(SampleFormat format) noexcept;
// "u8", "i16", "i32", "f32", "f64".
[[nodiscard]] std::string_view sampleFormatName(SampleFormat format) noexcept;

struct AudioFormat {
    double sampleRate = 48000.0;    // Hz
    std::uint32_t channels = 2;
    SampleFormat sampleFormat = SampleFormat::int16;
    // true: one buffer with the channels' samples interleaved; false: one buffer per channel.
    bool interleaved = true;
    // The speakers of the channels, in the bit order of a WAVE file's channel mask (bit 0 front
    // left, 1 front right, 2 front centre, 3 low frequency, 4 back left, 5 back right, ...),
    // channels in ascending bit order. 0 when unknown: the first two channels are then taken
    // as left and right. Decoded files always carry a mask, so that more than two channels
    // are mixed down by their speakers.
    std::uint64_t channelMask = 0;

    bool operator==(const AudioFormat&) const = default;
};

// 48000 Hz, 2 channels, signed 16-bit, interleaved (native little-endian). Immutable.
[[nodiscard]] const AudioFormat& pcm16TargetFormat() noexcept;

// True when the rates differ by less than 0.5 Hz and the channel count, sample format,
// interleaving and channel mask are equal.
[[nodiscard]] bool formatsEquivalent(const AudioFormat& a, const AudioFormat& b) noexcept;

// True when the rate is within 0.5 Hz of 48000 Hz (such audio is never rate-converted).
[[nodiscard]] bool isTargetRate(double sampleRate) noexcept;

// The sample rates the converter and the file decoder accept, in Hz: from telephone audio to
// the fastest studio rates. Outside them conversion would multiply the data without bound
// (1 Hz asks 48000 output frames of every input frame) or keep almost nothing.
inline constexpr double kMinSourceSampleRate = 1000.0;
inline constexpr double kMaxSourceSampleRate = 768000.0;
[[nodiscard]] bool isSupportedSourceRate(double sampleRate) noexcept;

}  // namespace velvane::audio
