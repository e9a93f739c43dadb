#pragma once
// Audio files for tests and benchmarks, written in-process with FFmpeg's encoders: WAV,
// FLAC and MP3, with or without tags, at any rate and channel count.
//
// A ramp fixture holds sample values that identify their position: sample frame i has
// left = rampValue(i) (1 ... 30000, never 0, so zero padding stands out) and, in stereo,
// right = -left. Lossless formats at 48 kHz come back sample for sample.

#include "audio/core/pcm_frame.h"
#include "audio/resources/audio_file_encoder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velvane::audio::testing {

[[nodiscard]] inline std::int16_t rampValue(std::size_t frame, std::size_t firstFrame = 0) {
    return static_cast<std::int16_t>((frame + firstFrame) % 30000 + 1);
}

// Interleaved ramp samples of `frames` sample frames, starting at ramp position firstFrame.
[[nodiscard]] std::vector<std::int16_t> rampSamples(std::size_t frames, std::uint32_t channels,
                                                    std::size_t firstFrame = 0);

// Interleaved sine at `amplitude` (full scale 1), the same on every channel.
[[nodiscard]] std::vector<std::int16_t> toneSamples(double frequency, int rate, std::size_t frames,
                                                    std::uint32_t channels, double amplitude = 0.5);

struct FixtureSpec {
    EncodedFileKind kind = EncodedFileKind::wav;
    int rate = 48000;
    int channels = 2;
    std::optional<std::string> title;
    std::optional<std::string> artist;
};

// Writes samples to folder / name; a failure is a test failure (and an empty path).
std::filesystem::path writeFixture(const std::filesystem::path& folder, const std::string& name,
                                   const FixtureSpec& spec, std::span<const std::int16_t> samples);

// The file name extension of a kind: ".wav", ".flac", ".mp3".
[[nodiscard]] const char* extensionOf(EncodedFileKind kind);
[[nodiscard]] const char* nameOf(EncodedFileKind kind);

// Concatenated samples of PCM frames.
[[nodiscard]] std::vector<std::int16_t> samplesOf(std::span<const PCMFrame> frames);

}  // namespace velvane::audio::testing
