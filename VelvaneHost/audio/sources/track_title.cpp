/*
 * Chooses a track's title in order of preference: the file's title tag, then the file name without
 * its extension, then a fixed text, with surrounding whitespace trimmed from the first two.
 */
#include "audio/sources/track_title.h"

#include "protocol/text_rules.h"

namespace velvane::audio {

std::string assetTitle(const std::filesystem::path& path, std::string_view fallback, const AudioFileDecoder& decoder) {
    if (const auto tags = decoder.readTags(path); tags && tags->title) {
        std::string title = protocol::trimmedWhitespaceAndNewlines(*tags->title);
        // A tag of nothing but whitespace counts as no title.
        if (!title.empty()) return title;
    }
    return std::string(fallback);
}

std::string trackDisplayTitle(const std::filesystem::path& path, const AudioFileDecoder& decoder) {
    std::string name = protocol::trimmedWhitespaceAndNewlines(path.stem().string());
    if (name.empty()) name = kChooseFileTitle;
    return assetTitle(path, name, decoder);
}

}  // namespace velvane::audio
