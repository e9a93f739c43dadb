/*
 * Builds the user-facing text from the error's kind, adding the stored text where that kind uses
 * it.
 */
#include "audio/core/source_error.h"

namespace velvane::audio {

std::string SourceError::description() const {
    switch (kind_) {
        case Kind::unreadable: return "Could not read audio file: " + text_;
        case Kind::missingFile: return "Audio file not found. Choose a track in Settings or with Choose file\u2026";
        case Kind::failed: return text_;
    }
    // Reached only if kind_ holds no named value.
    return {};
}

}  // namespace velvane::audio
