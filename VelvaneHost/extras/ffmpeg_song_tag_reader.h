#pragma once
// SongTagReader over libavformat: one open per file gives both the tags and the length, and
// no audio is decoded (the length comes from the container's header; only when the header
// lacks it are a few packets probed). Stateless, so one instance may serve any thread.

#include "extras/song_tag_reader.h"

namespace velvane::extras {

class FfmpegSongTagReader final : public SongTagReader {
public:
    // Lowers FFmpeg's own log level to errors once per process, so a folder of odd files does
    // not flood standard error.
    FfmpegSongTagReader();
    [[nodiscard]] platform::Result<SongTags> read(const std::filesystem::path& file) const override;
};

}  // namespace velvane::extras
