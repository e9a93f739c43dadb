#include "audio/capture/system_audio_source.h"

namespace velvane::audio {

SystemAudioSource::SystemAudioSource(std::shared_ptr<SystemAudioCapture> capture) : capture_(std::move(capture)) {
    // The capture calls back only while it runs, and this outlives its runs: it owns it.
    capture_->onFrame = [this](std::span<const std::uint8_t> frame, std::uint64_t mediaTimeNs) {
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
