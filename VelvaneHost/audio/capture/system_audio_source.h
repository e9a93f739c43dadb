#pragma once
// SystemAudioSource: the system-audio capture (system_audio_capture.h) as a PacedSource, so
// that its owner holds it like every other source. Its frames come from the capture's pacer
// thread; a capture that stops by itself (the sound server went away, a frame consumer threw)
// is reported through onError as failed(the capture's description); a refused start is
// failed(the capture's description) too.
//
// The capture's own typed start() and its permission callbacks (onPermissionDenied,
// onNeedsRelaunch) stay the capture's: an owner that must tell a missing permission from
// other failures uses them. This takes over the capture's onFrame and onError, and owns the
// capture: the capture, and the pacer thread that calls back into this, end with it.
//
// Threads: as the capture's.

#include "audio/capture/system_audio_capture.h"
#include "audio/core/paced_source.h"

#include <memory>

namespace velvane::audio {

class SystemAudioSource final : public PacedSource {
public:
    explicit SystemAudioSource(std::unique_ptr<SystemAudioCapture> capture);

    [[nodiscard]] platform::BasicStatus<SourceError> start() override;
    void stop() override { capture_->stop(); }
    [[nodiscard]] bool running() const override { return capture_->isRunning(); }
    [[nodiscard]] double nativeRate() const noexcept override { return capture_->lastSourceSampleRate(); }

    [[nodiscard]] SystemAudioCapture& capture() const noexcept { return *capture_; }

private:
    const std::unique_ptr<SystemAudioCapture> capture_;
};

}  // namespace velvane::audio
