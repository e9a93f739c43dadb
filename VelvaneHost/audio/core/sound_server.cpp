/*
 * Builds the user-facing texts for a missing sound server and a missing output device.
 */
#include "audio/core/sound_server.h"

namespace velvane::audio {

std::string soundServerUnreachableText(std::string_view libraryError) {
    std::string text = "No sound server is running";
    // The library's text goes in parentheses, which are left out when it is empty, so the sentence
    // still reads well.
    if (!libraryError.empty()) {
        text += " (";
        text += libraryError;
        text += ')';
    }
    text += ". Start PulseAudio, or PipeWire with its PulseAudio service (pipewire-pulse), then try again.";
    return text;
}

std::string noOutputDeviceText() {
    return "The sound server has no output device to play to or record. Connect or enable an output device, "
           "then try again.";
}

}  // namespace velvane::audio
