#pragma once
// Why a file source could not start or stopped playing, as a value with the text the user sees.
//
//   unreadable(text)  "Could not read audio file: " followed by the text (the decoder's own
//                     words, or ours: kNoAudioText, "the file holds no audio")
//   missingFile       "Audio file not found. Choose a track in Settings or with Choose file…"
//
// Shared by FileAudioSource and CrowdQueuePlayer.

#include <cstdint>
#include <string>
#include <utility>

namespace velvane::audio {

class FileAudioSourceError {
public:
    enum class Kind : std::uint8_t { unreadable, missingFile };

    [[nodiscard]] static FileAudioSourceError unreadable(std::string text) {
        return FileAudioSourceError(Kind::unreadable, std::move(text));
    }
    [[nodiscard]] static FileAudioSourceError missingFile() { return FileAudioSourceError(Kind::missingFile, {}); }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // The unreadable case's text; empty for missingFile.
    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    // The user-facing description (above).
    [[nodiscard]] std::string description() const;

    bool operator==(const FileAudioSourceError&) const = default;

private:
    FileAudioSourceError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

}  // namespace velvane::audio
