/*
 * Adapts a capture to the common source interface, forwarding its frames unchanged and reducing
 * its typed errors to a SourceError that carries only the description.
 */
#include "audio/capture/system_audio_source.h"

namespace velvane::audio {

SystemAudioSource::SystemAudioSource(std::unique_ptr<SystemAudioCapture> capture) : capture_(std::move(capture)) {
    // The capture, and so its threads, end before this object's callbacks do.
    capture_->onFrame = [this](std::span<const std::uint8_t> frame, std::uint64_t mediaTimeNs) {
        // The callback is looked up for each frame, so it need not be installed before
        // construction.
        if (onFrame) onFrame(frame, mediaTimeNs);
    };
    capture_->onError = [this](const CaptureStartError& error) {
        if (onError) onError(SourceError::failed(error.description()));
    };
}

platform::BasicStatus<SourceError> SystemAudioSource::start() {
    auto status = capture_->start();
    if (status.ok()) return {};
    return platform::fail(SourceError::failed(status.error().description()));
}

}  // namespace velvane::audio
