#pragma once
// The titles shown for audio files.
//
//   assetTitle(path, fallback): the file's title tag, trimmed of white space and newlines;
//     the fallback when the file has no such tag, the tag is blank or the file cannot be read.
//   trackDisplayTitle(path): assetTitle with the file name without its extension (trimmed)
//     as the fallback, and "Choose file…" when that name is blank.
//
// Both open the file (through the decoder's tag reader): call them off the real-time paths.
// Thread-safe.

#include "audio/sources/audio_file_decoder.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace velvane::audio {

// Shown for a file without a usable name.
inline constexpr std::string_view kChooseFileTitle = "Choose file\u2026";

[[nodiscard]] std::string assetTitle(const std::filesystem::path& path, std::string_view fallback,
                                     const AudioFileDecoder& decoder);
[[nodiscard]] std::string trackDisplayTitle(const std::filesystem::path& path,
                                            const AudioFileDecoder& decoder);

}  // namespace velvane::audio
