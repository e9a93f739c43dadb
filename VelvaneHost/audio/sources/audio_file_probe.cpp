/*
 * Opens the file with an interrupt that never fires and reads one block, turning a decoder error
 * or an empty first read into a failure.
 */
#include "audio/sources/audio_file_probe.h"

namespace velvane::audio {

platform::Status probeAudioFile(const AudioFileDecoder& decoder, const std::filesystem::path& path) {
    auto opened = decoder.open(path, {});
    if (!opened) return platform::fail(opened.error().message);
    auto first = (*opened)->read(4096);
    if (!first) return platform::fail(first.error().message);
    if (first->frameCount == 0) return platform::fail(kEmptyFileText);
    return {};
}

}  // namespace velvane::audio
