#pragma once
// One song of the music-folder library, and its id: the first 16 bytes of the SHA-256 digest
// of the file's standardized path. A song keeps its id as long as its file keeps its path;
// contents and tags play no part. Plain values, safe to copy between threads.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "protocol/uuid.h"

namespace velvane::extras {

struct Song {
    protocol::Uuid id;
    std::string title;   // the title tag, else the file name without its extension
    std::string artist;  // the artist tag, else "Unknown"
    std::uint32_t durationMs = 0;  // 0 when the file cannot be opened as audio

    friend bool operator==(const Song&, const Song&) = default;
};

inline constexpr const char* kUnknownArtist = "Unknown";

// The id of the file at `file`: the path is made lexically normal ("." and ".." resolved),
// its bytes hashed with SHA-256 and the first 16 digest bytes taken as the UUID's bytes in
// order (no version or variant bits set). Pure; thread-safe.
[[nodiscard]] protocol::Uuid songIDForFile(const std::filesystem::path& file);

}  // namespace velvane::extras

template <>
struct std::hash<velvane::extras::Song> {
    std::size_t operator()(const velvane::extras::Song& song) const noexcept {
        std::size_t h = std::hash<velvane::protocol::Uuid>{}(song.id);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>{}(song.title));
        mix(std::hash<std::string>{}(song.artist));
        mix(std::hash<std::uint32_t>{}(song.durationMs));
        return h;
    }
};
