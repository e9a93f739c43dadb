/*
 * Supplies the text shown for capture errors: describe() maps each case to fixed wording, and
 * description() chooses between that wording and the sound server's own detail.
 */
#include "audio/capture/system_audio_capture_error.h"

namespace velvane::audio {

std::string_view describe(SystemAudioCaptureError error) noexcept {
    switch (error) {
    case SystemAudioCaptureError::permissionDenied:
        return "The sound server refused to record this computer\u2019s audio. Start PulseAudio (or PipeWire\u2019s "
               "PulseAudio service) for your user and try again. This computer\u2019s own speakers and "
               "headphones keep playing normally \u2014 Velvane only taps a copy.";
    case SystemAudioCaptureError::relaunchRequired:
        return "The sound server is reachable now, but Velvane Host needs to quit and reopen before it can "
               "capture this computer\u2019s audio.";
    case SystemAudioCaptureError::noDisplay:
        return "No display available for system audio capture.";
    case SystemAudioCaptureError::notRunning:
        return "System audio capture is not running.";
    }
    // Reached only by a value outside the enumeration, which yields an empty view.
    return {};
}

std::string CaptureStartError::description() const {
    // The fixed wording wins even when detail is set; a caller wanting the server's text reads
    // detail itself.
    if (error) return std::string(describe(*error));
    return detail;
}

}  // namespace velvane::audio
