#pragma once
// Writes audio files with FFmpeg's encoders and muxers: WAV (PCM16), FLAC and MP3 (LAME),
// with optional title and artist tags. Used at build time to make the test audio shipped
// with the application, and by tests and benchmarks to make their own fixtures.
//
// Thread-safe (no shared state); writes the file in one go and overwrites an existing one.

#include "platform/status.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace velvane::audio {

enum class EncodedFileKind : std::uint8_t { wav, flac, mp3 };

struct AudioFileEncoding {
    EncodedFileKind kind = EncodedFileKind::wav;
    int sampleRate = 48000;  // MP3 allows at most 48000
    int channels = 2;        // 1 to 8, in FFmpeg's default layout for the count (6 is 5.1)
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::int64_t mp3BitRate = 192000;  // bit/s
    // MP3 only: the tags go into an ID3v1 trailer alone (as old rippers wrote them), with the
    // title and artist bytes as given, instead of the usual ID3v2 header.
    bool id3v1Only = false;
};

// Encodes interleaved int16 samples (samples.size() / channels sample frames; zero makes a
// file without audio). Fails with the step and FFmpeg's words, e.g. "open: Permission denied",
// and FFmpeg's code (0 for our own refusals, e.g. "unsupported layout").
[[nodiscard]] platform::Status writeAudioFile(const std::filesystem::path& path, const AudioFileEncoding& encoding,
                                              std::span<const std::int16_t> samples);

}  // namespace velvane::audio
