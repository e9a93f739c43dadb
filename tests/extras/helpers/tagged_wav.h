#pragma once
// Writes small PCM16 WAV files with optional title and artist tags (a LIST INFO chunk before
// the samples), for library tests and benchmarks. Silence; mono.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velvane::extras::testing {

struct TaggedWav {
    std::uint32_t frames = 4410;
    std::uint32_t sampleRate = 44100;
    std::optional<std::string> title;
    std::optional<std::string> artist;
};

// Creates parent folders as needed; returns false when the file could not be written.
bool writeTaggedWav(const std::filesystem::path& file, const TaggedWav& wav);

}  // namespace velvane::extras::testing
