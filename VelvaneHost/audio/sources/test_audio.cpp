/*
 * Builds an ordered list of candidate folders from the environment and the executable's location,
 * then takes the first regular file in them that has one of the two known names. Folders are
 * listed unchecked and the search passes over absent ones, so order alone decides which file wins.
 */
#include "audio/sources/test_audio.h"

#include <cstdlib>
#include <system_error>

namespace velvane::audio {

namespace {

constexpr int kBuildTreeLevels = 3;

std::optional<std::filesystem::path> executableFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without the link the caller is left with the environment's folder alone, if that is set.
    if (error || executable.empty()) return std::nullopt;
    return executable.parent_path();
}

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::vector<std::filesystem::path> applicationResourceDirectories() {
    std::vector<std::filesystem::path> folders;
    if (const char* env = std::getenv(kResourcesDirEnv); env != nullptr && *env != '\0') {
        folders.emplace_back(env);
    }
    if (auto folder = executableFolder()) {
        folders.push_back(*folder / ".." / "share" / "velvane");
        std::filesystem::path level = *folder;
        // Covers the executable's folder and three parents: /a/b/bin gives /a/b/bin, /a/b, /a and
        // /, each with "resources" appended.
        for (int i = 0; i <= kBuildTreeLevels && !level.empty(); ++i) {
            folders.push_back(level / "resources");
            // The root is its own parent; without this stop it would be listed repeatedly.
            if (level == level.parent_path()) break;
            level = level.parent_path();
        }
    }
    return folders;
}

std::optional<std::filesystem::path> findTestAudio(std::span<const std::filesystem::path> folders) {
    for (const auto& folder : folders) {
        for (std::string_view name : {kTestAudioFileName, kTestAudioFallbackFileName}) {
            std::filesystem::path candidate = folder / name;
            if (isRegularFile(candidate)) return candidate.lexically_normal();
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> defaultTestAudioURL() {
    const auto folders = applicationResourceDirectories();
    return findTestAudio(folders);
}

}  // namespace velvane::audio
