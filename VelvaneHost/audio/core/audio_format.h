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

    bool operator==(const AudioFormat&) const = default;
};

// 48000 Hz, 2 channels, signed 16-bit, interleaved (native little-endian). Immutable.
[[nodiscard]] const AudioFormat& pcm16TargetFormat() noexcept;

// True when the rates differ by less than 0.5 Hz and the channel count, sample format and
// interleaving are equal.
[[nodiscard]] bool formatsEquivalent(const AudioFormat& a, const AudioFormat& b) noexcept;

// True when the rate is within 0.5 Hz of 48000 Hz (such audio is never rate-converted).
[[nodiscard]] bool isTargetRate(double sampleRate) noexcept;

}  // namespace velvane::audio
