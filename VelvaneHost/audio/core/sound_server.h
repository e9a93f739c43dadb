#pragma once
// What the audio devices need to know about the sound server, and the texts that tell the
// user what is wrong with it.
//
// SoundServerQuery is the seam between portable code (output-device queries, the recording
// access probe, the monitor's route check) and the sound server client; the PulseAudio
// backend's makePulseSoundServerQuery() (audio/pulse/pulse_sound_server.h) is the real one.

#include <optional>
#include <string>
#include <string_view>

namespace velvane::audio {

struct OutputDeviceInfo {
    std::string name;          // the server's stable device name (the default sink's name)
    std::string description;   // the name people read, e.g. "Built-in Audio Analog Stereo"
    double sampleRate = 0;     // Hz
};

struct SoundServerSnapshot {
    bool reachable = false;
    std::string error;                             // the client library's text when not reachable
    std::optional<OutputDeviceInfo> defaultOutput; // none: no output device to play to or record
};

class SoundServerQuery {
public:
    virtual ~SoundServerQuery() = default;
    // Asks the server now. Blocks for at most the query's timeout. Thread-safe.
    [[nodiscard]] virtual SoundServerSnapshot query() = 0;
};

// "No sound server is running (<libraryError>). Start PulseAudio, or PipeWire with its
// PulseAudio service (pipewire-pulse), then try again."
[[nodiscard]] std::string soundServerUnreachableText(std::string_view libraryError);
// "The sound server has no output device to play to or record. Connect or enable an output
// device, then try again."
[[nodiscard]] std::string noOutputDeviceText();

}  // namespace velvane::audio
