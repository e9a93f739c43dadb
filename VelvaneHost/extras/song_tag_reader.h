#pragma once
// What the music-folder library needs to know of one audio file: its title and artist tags
// and its length. An interface so the library can be tested with fakes and stays apart from
// the decoder backend. Implementations must be safe to call from the scanning queue while
// other queues use the library (they keep no shared mutable state).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/status.h"

namespace velvane::extras {

struct SongTags {
    std::optional<std::string> title;   // trimmed; none when missing or blank
    std::optional<std::string> artist;  // trimmed; none when missing or blank
    std::uint32_t durationMs = 0;       // truncated; 0 when unknown
};

class SongTagReader {
public:
    virtual ~SongTagReader() = default;
    // Reads the file's tags and length. Fails (with the backend's words and code) when the
    // file cannot be opened as audio; the library then lists the file with duration 0 and
    // names taken from the file name.
    [[nodiscard]] virtual platform::Result<SongTags> read(const std::filesystem::path& file) const = 0;
};

}  // namespace velvane::extras
