#pragma once
// Why a paced source could not start or stopped playing, as a value with the text the user sees.
//
//   unreadable(text)  "Could not read audio file: " followed by the text (the decoder's own
//                     words, or ours: kNoAudioText, "the file holds no audio")
//   missingFile       "Audio file not found. Choose a track in Settings or with Choose file…"
//   failed(text)      the text as it is: a source that stopped for another reason (its thread
//                     could not start, its frame consumer threw)
//
// Every paced source (paced_source.h) reports these.

#include <cstdint>
#include <string>
#include <utility>

namespace velvane::audio {

class SourceError {
public:
    enum class Kind : std::uint8_t { unreadable, missingFile, failed };

    [[nodiscard]] static SourceError unreadable(std::string text) { return SourceError(Kind::unreadable, std::move(text)); }
    [[nodiscard]] static SourceError missingFile() { return SourceError(Kind::missingFile, {}); }
    [[nodiscard]] static SourceError failed(std::string text) { return SourceError(Kind::failed, std::move(text)); }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // The unreadable and failed cases' text; empty for missingFile.
    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    // The user-facing description (above).
    [[nodiscard]] std::string description() const;

    bool operator==(const SourceError&) const = default;

private:
    SourceError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

}  // namespace velvane::audio
