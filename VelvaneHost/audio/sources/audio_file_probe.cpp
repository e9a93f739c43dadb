#include "audio/sources/audio_file_probe.h"

namespace velvane::audio {

std::optional<std::string> probeAudioFile(const AudioFileDecoder& decoder, const std::filesystem::path& path) {
    auto opened = decoder.open(path, {});
    if (auto* error = std::get_if<AudioDecodeError>(&opened)) return error->message;
    auto& reader = std::get<std::unique_ptr<AudioFileReader>>(opened);
    auto first = reader->read(4096);
    if (auto* error = std::get_if<AudioDecodeError>(&first)) return error->message;
    if (std::get<PCMBufferView>(first).frameCount == 0) return std::string(kEmptyFileText);
    return std::nullopt;
}

}  // namespace velvane::audio
