#pragma once
// The test audio shipped with the application: "test-audio.mp3", else "test-audio-2.mp3",
// among the application's resources.
//
// The resources are looked for, in this order, in:
//   1. $VELVANE_RESOURCES_DIR, when set and not empty;
//   2. <folder of the executable>/../share/velvane (the installed layout);
//   3. a "resources" folder in the executable's folder or one of its three parents (the
//      build tree, where the build writes the generated test audio).
// Each folder is searched for both names before the next folder is tried.
//
// Thread-safe; reads the environment and the file system on every call.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velvane::audio {

inline constexpr std::string_view kTestAudioFileName = "test-audio.mp3";
inline constexpr std::string_view kTestAudioFallbackFileName = "test-audio-2.mp3";
inline constexpr const char* kResourcesDirEnv = "VELVANE_RESOURCES_DIR";

// The folders above, in order (those that do not exist included).
[[nodiscard]] std::vector<std::filesystem::path> applicationResourceDirectories();

// The first folder holding test-audio.mp3 or test-audio-2.mp3 (in that order), and that file.
[[nodiscard]] std::optional<std::filesystem::path> findTestAudio(std::span<const std::filesystem::path> folders);

// findTestAudio over applicationResourceDirectories().
[[nodiscard]] std::optional<std::filesystem::path> defaultTestAudioURL();

}  // namespace velvane::audio
