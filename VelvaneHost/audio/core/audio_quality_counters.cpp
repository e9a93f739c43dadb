/*
 * Appends each counter's value and letter to one growing string, in a fixed order.
 */
#include "audio/core/audio_quality_counters.h"

namespace velvane::audio {

std::string AudioQualityCounters::summary() const {
    std::string text;
    const auto add = [&text](std::uint32_t value, const char* letter) {
        // Empty only before the first counter, so the text never starts with a blank.
        if (!text.empty()) text += ' ';
        text += std::to_string(value);
        text += letter;
    };
    add(framesPlayed, "p");
    add(concealed, "c");
    add(late, "l");
    add(dropped, "d");
    add(underruns, "u");
    add(driftCorrections, "\u0394");
    add(renderStalls, "s");
    return text;
}

}  // namespace velvane::audio
