/*
 * Carries audio from the tap's thread through the convert queue to the pacer's thread, and decides
 * which of it still belongs to the current run. audioArrived() copies each chunk and posts it with
 * the current generation; convert() drops stale chunks, makes 48 kHz 16-bit stereo and cuts it
 * into frames for the pacer, which calls deliver(). Two filters separate runs: tapDelivering_
 * turns away chunks not yet queued, and the generation voids those already queued. lock_ guards
 * the flags and the last frame time.
 */
#include "audio/capture/system_audio_capture.h"

#include "audio/core/cubic_resampler.h"
#include "audio/core/pcm_buffer.h"
#include "audio/capture/recording_access.h"
#include "platform/system_log.h"
#include "platform/thread_queue.h"

#include <cstdio>

namespace velvane::audio {

SystemAudioCapture::SystemAudioCapture(std::unique_ptr<SystemAudioTap> tap)
    : SystemAudioCapture(std::make_unique<platform::ThreadQueue>("com.corvant.velvane.host.capture.convert",
                                                                 platform::QueuePriority::userInitiated),
                         nullptr, std::move(tap), platform::systemHostClock(), platform::makeSystemPacingWaiter()) {}

SystemAudioCapture::SystemAudioCapture(std::unique_ptr<SystemAudioTap> tap, platform::TaskQueue& convertQueue,
                                       const platform::HostClock& clock, std::unique_ptr<platform::PacingWaiter> waiter)
    : SystemAudioCapture(nullptr, &convertQueue, std::move(tap), clock, std::move(waiter)) {}

// The public constructors pass exactly one of ownQueue and queue. ownQueue_ is declared before
// convertQueue_, so it is already set when the reference binds to it.
SystemAudioCapture::SystemAudioCapture(std::unique_ptr<platform::TaskQueue> ownQueue, platform::TaskQueue* queue,
                                       std::unique_ptr<SystemAudioTap> tap, const platform::HostClock& clock,
                                       std::unique_ptr<platform::PacingWaiter> waiter)
    : ownQueue_(std::move(ownQueue)),
      convertQueue_(ownQueue_ ? *ownQueue_ : *queue),
      clock_(clock),
      tap_(std::move(tap)),
      pacer_(clock, std::move(waiter)) {
    pacer_.onFrame = [this](std::span<const std::uint8_t> frame, std::uint64_t mediaTimeNs) {
        deliver(frame, mediaTimeNs);
    };
    // A frame consumer that throws ends pacing; the owner hears of it like a tap failure.
    pacer_.onError = [this](const std::string& what) {
        // No case is set, so description() returns this text unchanged.
        if (onError) onError(CaptureStartError{std::nullopt, "Capture pacing stopped: " + what});
    };
}

SystemAudioCapture::~SystemAudioCapture() {
    alive_.invalidate();
    stop();
    convertQueue_.sync([] {});  // a conversion already running finishes before its state goes
}

platform::BasicStatus<CaptureStartError> SystemAudioCapture::start() {
    // Conversions still queued from an earlier run now fail the generation check in convert().
    generation_.fetch_add(1);
    const auto tapped = tap_->start(SystemAudioTapHandlers{
        [this](const float* interleaved, std::size_t frames, double rate) { audioArrived(interleaved, frames, rate); },
        [this](const SystemAudioTapFailure& stopped) { tapStopped(stopped); }});
    if (!tapped) {
        const SystemAudioTapFailure& failure = tapped.error();
        // These three kinds block recording in the same way for the owner, so they share one
        // callback and one error case; only detail tells them apart.
        switch (failure.kind) {
        case SystemAudioTapFailure::Kind::serverUnreachable:
        case SystemAudioTapFailure::Kind::accessDenied:
        case SystemAudioTapFailure::Kind::nothingToRecord:
            if (onPermissionDenied) onPermissionDenied();
            return platform::fail(CaptureStartError{SystemAudioCaptureError::permissionDenied, failure.detail});
        case SystemAudioTapFailure::Kind::failed:
            break;
        }
        return platform::fail(CaptureStartError{std::nullopt, failure.detail});
    }
    // The pacer starts before tapDelivering_ is set because its enqueue() discards frames while it
    // is not running. Chunks the tap delivers before the flag is set are discarded in
    // audioArrived().
    pacer_.start();
    platform::MutexLock guard{lock_};
    isRunning_ = true;
    tapDelivering_ = true;
    // Seeded with the current time, so a stall check does not measure from the previous run's last
    // frame, or from zero on the first run.
    lastFrameNs_ = clock_.nowNs();
    return {};
}

void SystemAudioCapture::stop() {
    {
        platform::MutexLock guard{lock_};
        isRunning_ = false;
    }
    // The tap first: audio it hands over until stop() returns still carries this run's
    // generation, so the bump below drops it, and the reset after it cannot be undone by it.
    tap_->stop();
    endRun();
    // This state belongs to the convert queue, so the reset is posted there. It runs behind the
    // conversions already queued and ahead of the next run's, which keeps a partly filled frame
    // from leaking into that run.
    convertQueue_.post(alive_.wrap([this] {
        RUN_ON(convertQueue_);
        converter_.reset();
        accum_.reset();
        loggedSourceFormat_ = false;
    }));
}

// Shared by stop() and tapStopped(). Closing the gate turns away later chunks, the bump voids
// those queued earlier, and stopping the pacer empties its queue of converted frames.
void SystemAudioCapture::endRun() {
    {
        platform::MutexLock guard{lock_};
        tapDelivering_ = false;
    }
    generation_.fetch_add(1);
    pacer_.stop();
}

bool SystemAudioCapture::isRunning() const {
    platform::MutexLock guard{lock_};
    return isRunning_;
}

platform::HostNanos SystemAudioCapture::lastFrameNs() const {
    platform::MutexLock guard{lock_};
    return lastFrameNs_;
}

void SystemAudioCapture::audioArrived(const float* interleaved, std::size_t frames, double rate) {
    {
        platform::MutexLock guard{lock_};
        if (!tapDelivering_) return;  // the tap failed: what it still hands over is not this run's
    }
    // Copied because the conversion happens later on another thread. Each frame holds two floats,
    // so 480 frames copy 960 values.
    std::vector<float> samples(interleaved, interleaved + frames * 2);
    // The generation is read here, not in convert(), so that the chunk keeps the number of the run
    // that recorded it.
    convertQueue_.post(alive_.wrap([this, generation = generation_.load(), samples = std::move(samples), rate]() mutable {
        convert(generation, std::move(samples), rate);
    }));
}

void SystemAudioCapture::convert(std::uint64_t generation, std::vector<float> interleaved, double rate) {
    RUN_ON(convertQueue_);
    if (generation != generation_.load()) return;  // audio of a run that has been stopped
    // A rate of zero or less is not published; readers keep seeing the last usable one.
    if (rate > 0) lastSourceSampleRate_.store(rate, std::memory_order_relaxed);
    const AudioFormat format{rate, 2, SampleFormat::float32, true};
    if (!loggedSourceFormat_) {
        loggedSourceFormat_ = true;
        char line[160];
        std::snprintf(line, sizeof line, "Velvane capture native rate=%.1f Hz ch=%u bits=%u float=%d interleaved=%d",
                      rate, format.channels, 32u, 1, 1);
        platform::systemLog(line);
    }
    const auto view = PCMBufferView::interleavedData(format, interleaved.data(), interleaved.size() / 2);
    // When the converter gives no result, the samples are first turned into 16-bit stereo and then
    // resampled only if the rate is not already 48 kHz. At 44100 Hz, for example, 441 input frames
    // correspond to 480 output frames.
    auto samples = converter_.convert(view);
    if (!samples) {
        auto raw = stereoInt16Samples(view);
        samples = isTargetRate(rate) ? std::move(raw) : resampleStereoInt16Cubic(raw, 2, rate, 48000.0);
    }
    if (samples->empty()) return;
    (void)accum_.append(*samples, [this](std::span<const std::uint8_t> frame) {
        // A 20 ms frame is 960 stereo pairs, or 3840 bytes; the pacer ignores a span that is not
        // exactly one frame long.
        pacer_.enqueue(frame);
        return true;
    });
}

// Runs on the tap's own thread, where tap_->stop() must not be called, so this ends only the run
// and leaves stopping the tap to the owner.
void SystemAudioCapture::tapStopped(const SystemAudioTapFailure& failure) {
    {
        platform::MutexLock guard{lock_};
        isRunning_ = false;
    }
    // Nothing more comes out: a dead server's silence must not look like a live source to
    // the owner's stall watchdog.
    endRun();
    // Narrower than in start(): only a refusal counts as a permission problem here, while a server
    // that went away is reported through onError.
    if (failure.kind == SystemAudioTapFailure::Kind::accessDenied) {
        if (onPermissionDenied) onPermissionDenied();
        return;
    }
    if (onError) onError(CaptureStartError{std::nullopt, failure.detail});
}

void SystemAudioCapture::deliver(std::span<const std::uint8_t> frame, std::uint64_t mediaTimeNs) {
    {
        platform::MutexLock guard{lock_};
        lastFrameNs_ = mediaTimeNs;
    }
    // Called after the lock is released, so the consumer can call isRunning() or lastFrameNs()
    // without deadlocking.
    if (onFrame) onFrame(frame, mediaTimeNs);
}

}  // namespace velvane::audio
