/*
 * Answers basic questions about sample formats and rates without keeping mutable state.
 */
#include "audio/core/audio_format.h"

#include <cmath>

namespace velvane::audio {

std::size_t bytesPerSample(SampleFormat format) noexcept {
    switch (format) {
        case SampleFormat::uint8: return 1;
        case SampleFormat::int16: return 2;
        case SampleFormat::int32: return 4;
        case SampleFormat::float32: return 4;
        case SampleFormat::float64: return 8;
    }
    // Only a value outside the enumeration gets here, so a caller dividing by the result must rule
    // out zero.
    return 0;
}

std::string_view sampleFormatName(SampleFormat format) noexcept {
    switch (format) {
        case SampleFormat::uint8: return "u8";
        case SampleFormat::int16: return "i16";
        case SampleFormat::int32: return "i32";
        case SampleFormat::float32: return "f32";
        case SampleFormat::float64: return "f64";
    }
    return "?";
}

const AudioFormat& pcm16TargetFormat() noexcept {
    static const AudioFormat target{48000.0, 2, SampleFormat::int16, true};
    return target;
}

bool formatsEquivalent(const AudioFormat& a, const AudioFormat& b) noexcept {
    // The limit is strict: 47999.6 matches 48000, but 47999.5 does not. An unknown channel mask
    // (0) differs from a known one, even for the same channel count.
    return std::fabs(a.sampleRate - b.sampleRate) < 0.5 && a.channels == b.channels &&
           a.sampleFormat == b.sampleFormat && a.interleaved == b.interleaved && a.channelMask == b.channelMask;
}

bool isTargetRate(double sampleRate) noexcept {
    return std::fabs(sampleRate - 48000.0) < 0.5;
}

bool isSupportedSourceRate(double sampleRate) noexcept {
    // Both limits are accepted, and NaN is rejected because its comparisons are false.
    return sampleRate >= kMinSourceSampleRate && sampleRate <= kMaxSourceSampleRate;
}

}  // namespace velvane::audio
