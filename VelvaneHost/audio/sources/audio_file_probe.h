#pragma once
// Whether a file can play: it is opened and its first audio decoded, so a file that exists but
// does not decode is caught before a source switches to it.
//
// Threads: any; it may wait on the disk, so not on the main queue.

#include "audio/sources/audio_file_decoder.h"
#include "platform/status.h"

#include <filesystem>

namespace velvane::audio {

// Succeeds when the file plays. Fails with the decoder's text as the message when the file
// cannot be opened or its first read fails, with kEmptyFileText when it holds no audio.
[[nodiscard]] platform::Status probeAudioFile(const AudioFileDecoder& decoder, const std::filesystem::path& path);

}  // namespace velvane::audio
