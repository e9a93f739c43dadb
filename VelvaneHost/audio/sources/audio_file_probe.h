#pragma once
// Whether a file can play: it is opened and its first audio decoded, so a file that exists but
// does not decode is caught before a source switches to it.
//
// Threads: any; it may wait on the disk, so not on the main queue.

#include "audio/sources/audio_file_decoder.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velvane::audio {

// The decoder's text when the file cannot be opened or its first read fails, kEmptyFileText
// when it holds no audio; nothing when it plays.
[[nodiscard]] std::optional<std::string> probeAudioFile(const AudioFileDecoder& decoder,
                                                        const std::filesystem::path& path);

}  // namespace velvane::audio
