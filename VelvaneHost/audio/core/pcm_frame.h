#pragma once
// The unit every audio source delivers: one 20 ms frame of 48 kHz stereo PCM16.
//
// A frame is 960 sample frames, 1920 signed 16-bit samples interleaved left, right,
// little-endian: exactly 3840 bytes. It travels as a plain byte buffer together with its
// media time, host nanoseconds (CLOCK_MONOTONIC, platform/clock.h).
//
// Frame callback contract (every source's `onFrame`):
//   - the frame is exactly kPCMFrameBytes bytes, valid only for the duration of the call
//     (copy it to keep it);
//   - consecutive frames of one source are stamped exactly kPCMFrameDurationNs apart, except
//     when the source re-anchors its timeline to the current time after falling behind;
//   - the callback runs on the source's own thread, and the source does not continue until
//     it returns.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velvane::audio {

inline constexpr double kPCMSampleRate = 48000.0;
inline constexpr std::uint32_t kPCMChannels = 2;
inline constexpr std::size_t kPCMFrameSampleFrames = 960;            // per channel
inline constexpr std::size_t kPCMFrameSamples = 1920;                // both channels
inline constexpr std::size_t kPCMFrameBytes = 3840;
inline constexpr std::uint64_t kPCMFrameDurationNs = 20'000'000;
// Rates closer to 48 kHz than this pass through without rate conversion.
inline constexpr double kSampleRateTolerance = 0.5;

// One PCM frame's bytes (kPCMFrameBytes of them when it is a whole frame).
using PCMFrame = std::vector<std::uint8_t>;

// The frame callback: (frame bytes, media time in host ns). See the contract above.
using PCMFrameCallback = std::function<void(std::span<const std::uint8_t> frame,
                                            std::uint64_t mediaTimeNs)>;

// Bytes to samples, little-endian, 2 bytes a sample; a trailing odd byte is ignored.
[[nodiscard]] std::vector<std::int16_t> int16SamplesFromData(std::span<const std::uint8_t> data);
// Samples to bytes, little-endian, 2 bytes a sample.
[[nodiscard]] std::vector<std::uint8_t> dataFromInt16Samples(std::span<const std::int16_t> samples);

}  // namespace velvane::audio
