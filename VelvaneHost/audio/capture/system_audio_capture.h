#pragma once
// SystemAudioCapture: records what this computer plays, except this application's own sound,
// as paced 20 ms frames of 48 kHz stereo PCM16 (pcm_frame.h).
//
// The tap (system_audio_tap.h; the sound server backend) hands over a continuous stereo float
// stream. On the convert queue ("com.corvant.velvane.host.capture.convert") it is converted to
// 48 kHz PCM16 (PCM16Converter; the cubic resampler when no converter can be made), cut into
// frames (PCM16FrameAccumulator) and queued on the pacer, whose thread ("velvane.audio-pacer")
// releases one frame every 20 ms through onFrame, stamped on a 20 ms grid of the host clock.
// The first audio of each start writes its native format to the system log:
//   "Velvane capture native rate=<rate> Hz ch=<n> bits=<n> float=<0|1> interleaved=<0|1>"
//
// Recording permission: there is none on this platform. A sound server that cannot be reached,
// refuses this client or has no output device makes start() call onPermissionDenied and fail
// with permissionDenied (CaptureStartError::detail says what to start); onNeedsRelaunch and
// relaunchRequired never happen. Any other failure is the sound server's own error.
// A tap that stops by itself (the server went away) ends the run at once: no further frame
// comes out (so the owner's stall watchdog sees the source go quiet), isRunning() clears, and
// onError is called, or onPermissionDenied when the server refused this client (the tap's
// failure kind). The owner stops and restarts capture. An exception out of onFrame stops the
// pacer and reaches onError, on the pacer thread.
// stop() stops the tap before it ends the run, so audio the tap hands over while stopping is
// dropped and cannot carry into the next run.
//
// Threads: start() blocks its caller for at most a few seconds (the engine runs it in a task);
// start() and stop() are called by one owner at a time; onFrame runs on the pacer thread,
// onError and onPermissionDenied on the tap's thread (or the pacer thread, as above) (owners hop to their own thread before
// they call start() or stop() in response). isRunning(), lastFrameNs() and
// lastSourceSampleRate() are safe on any thread.

#include "audio/core/audio_frame_pacer.h"
#include "audio/core/pcm16_converter.h"
#include "audio/core/pcm16_frame_accumulator.h"
#include "audio/core/pcm_frame.h"
#include "audio/capture/system_audio_capture_error.h"
#include "audio/capture/system_audio_tap.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "platform/status.h"
#include "platform/task_queue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velvane::audio {

class SystemAudioCapture {
public:
    // Records through `tap` (the sound server backend's tap, or a fake), on a convert queue of
    // its own and the system host clock.
    explicit SystemAudioCapture(std::unique_ptr<SystemAudioTap> tap);
    // On the caller's convert queue: convertQueue and clock must outlive the capture.
    SystemAudioCapture(std::unique_ptr<SystemAudioTap> tap, platform::TaskQueue& convertQueue,
                       const platform::HostClock& clock = platform::systemHostClock(),
                       std::unique_ptr<platform::PacingWaiter> waiter = platform::makeSystemPacingWaiter());
    // Stops. Not on the pacer thread or the tap's thread.
    ~SystemAudioCapture();
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    // Installed once by the owner, before the first start.
    PCMFrameCallback onFrame;
    std::function<void(const CaptureStartError& error)> onError;
    std::function<void()> onPermissionDenied;
    std::function<void()> onNeedsRelaunch;

    // Opens the tap and starts pacing; the owner stops before starting again.
    [[nodiscard]] platform::BasicStatus<CaptureStartError> start();
    // Ends delivery at once; harmless when stopped.
    void stop();

    [[nodiscard]] bool isRunning() const;
    // Host time of the last delivered frame (its media time); the start time right after start.
    [[nodiscard]] platform::HostNanos lastFrameNs() const;
    // The rate the tap records at, as last seen (48000 before any).
    [[nodiscard]] double lastSourceSampleRate() const { return lastSourceSampleRate_.load(std::memory_order_relaxed); }

private:
    SystemAudioCapture(std::unique_ptr<platform::TaskQueue> ownQueue, platform::TaskQueue* queue,
                       std::unique_ptr<SystemAudioTap> tap, const platform::HostClock& clock,
                       std::unique_ptr<platform::PacingWaiter> waiter);

    void audioArrived(const float* interleaved, std::size_t frames, double rate);  // tap thread
    void convert(std::uint64_t generation, std::vector<float> interleaved, double rate);  // RUN_ON(convertQueue_)
    void tapStopped(const SystemAudioTapFailure& failure);  // tap thread
    // Drops the run's audio still on its way and stops the pacer. Any thread.
    void endRun();
    void deliver(std::span<const std::uint8_t> frame, std::uint64_t mediaTimeNs);  // pacer thread

    std::unique_ptr<platform::TaskQueue> ownQueue_;
    platform::TaskQueue& convertQueue_;
    const platform::HostClock& clock_;
    std::unique_ptr<SystemAudioTap> tap_;

    mutable platform::Mutex lock_;
    bool isRunning_ VELVANE_GUARDED_BY(lock_) = false;
    bool tapDelivering_ VELVANE_GUARDED_BY(lock_) = false;  // the tap's audio belongs to the run
    platform::HostNanos lastFrameNs_ VELVANE_GUARDED_BY(lock_) = 0;
    std::atomic<std::uint64_t> generation_{0};  // bumped by every start and stop
    std::atomic<double> lastSourceSampleRate_{48000.0};

    PCM16Converter converter_ VELVANE_GUARDED_BY(convertQueue_);
    PCM16FrameAccumulator accum_ VELVANE_GUARDED_BY(convertQueue_);
    bool loggedSourceFormat_ VELVANE_GUARDED_BY(convertQueue_) = false;

    // Destroyed before everything its thread touches above.
    AudioFramePacer pacer_;
    platform::SafetyFlag alive_;
};

}  // namespace velvane::audio
