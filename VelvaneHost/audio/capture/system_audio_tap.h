#pragma once
// SystemAudioTap: the sound server side of system audio capture. It records what the
// computer plays, leaving out this application's own sound, and hands over one continuous
// stereo float stream; SystemAudioCapture turns that into paced PCM frames. Tests use a fake.

#include "platform/status.h"

#include <cstddef>
#include <functional>
#include <string>

namespace velvane::audio {

struct SystemAudioTapFailure {
    enum class Kind {
        serverUnreachable,  // no sound server answered
        accessDenied,       // the server refused this client
        nothingToRecord,    // the server has no output device
        failed,             // anything else (the server's text says what)
    };
    Kind kind = Kind::failed;
    std::string detail;  // for people: what failed and, where it helps, what to start
};

struct SystemAudioTapHandlers {
    // Interleaved stereo float samples at `sampleRate`, in order, on the tap's own thread.
    // Delivery continues (with silence) while nothing plays.
    std::function<void(const float* interleaved, std::size_t frames, double sampleRate)> onAudio;
    // The tap stopped by itself (the server went away); on the tap's own thread, once.
    std::function<void(const SystemAudioTapFailure& failure)> onStopped;
};

class SystemAudioTap {
public:
    virtual ~SystemAudioTap() = default;
    // Starts recording; returns within a few seconds, failing with what stood in the way.
    // Handlers are called until stop(). Not on the tap's own thread.
    [[nodiscard]] virtual platform::BasicStatus<SystemAudioTapFailure> start(SystemAudioTapHandlers handlers) = 0;
    // Stops recording; no handler runs once it returns. Harmless when stopped.
    // Not on the tap's own thread.
    virtual void stop() = 0;
};

}  // namespace velvane::audio
