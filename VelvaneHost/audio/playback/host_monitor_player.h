#pragma once
// HostMonitorPlayer: the headphone monitor. It plays a channel on this machine's own output
// so that each frame sounds at its presentation time, the instant the guests' phones play it.
//
// Frames pushed with their presentation times are converted to the output's rate and written
// into a MonitorMixFIFO at those times (corrected by the rate converter's filter delay when
// the output does not run at 48 kHz); the output's render callback reads the FIFO at the
// host time at which its audio will be heard (the output reports that time with its latency
// already included), minus the nudge. What is played also feeds the monitor's own spectrum.
//
// Threads and queues:
//   - queue() ("com.corvant.velvane.host.monitor", user-interactive) serialises start, stop,
//     push, reanchor, resync and the converter. start() and stop() run on it synchronously
//     (inline when already on it); reanchor() and resync() asynchronously (inline when on it);
//     push() must be called on it (the engine posts it there itself, holding the player weakly).
//   - the render callback runs on the output's thread and touches only the FIFO (under its
//     spin lock, for the copy of one request), the atomics below and the spectrum's window.
//   - output changes (another device, a new default device, the stream stopping) arrive on the
//     output's thread and are handled on the queue: the same route changes nothing (the
//     latency is measured at every request); a new route resets the FIFO and calls onOutputDeviceChanged (on the queue; the engine
//     hops to its main thread itself). A stopped output is started again by the next push.
//   - the output is always started on a starter queue of its own, never on the monitor's
//     queue, so that a sound server that accepts connections but never answers cannot hold up
//     pushes: start() waits for its attempt there (the caller waits, the queue does not), and
//     a push that finds the output not playing sets an attempt off and returns at once.
// Errors: start() fails with the output's error. Frames pushed while an attempt is under way are
// kept in the FIFO for the output to play once it starts; after a failed attempt, frames are
// dropped and the output is tried again, at most once every kStartRetryInterval, each
// failure reported as "start failed <description>" through diagnosticWriter (at most once a
// second). stop() waits for an attempt in flight (bounded by the output's own start timeout).

#include "audio/playback/audio_output.h"
#include "audio/playback/host_monitor_converter.h"
#include "audio/playback/monitor_mix_fifo.h"
#include "audio/core/playback_spectrum.h"
#include "audio/core/sound_server.h"
#include "platform/sequence_checker.h"
#include "platform/status.h"
#include "platform/system_log.h"
#include "platform/task_queue.h"
#include "platform/thread_annotations.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::audio {

class HostMonitorPlayer {
public:
    static constexpr std::int64_t kFIFOFrames = 262144;
    // After a failed start, the output is tried again at most this often.
    static constexpr std::chrono::seconds kStartRetryInterval{1};

    // On a queue of its own, playing through `output`; server must outlive the player.
    HostMonitorPlayer(std::unique_ptr<AudioOutput> output, SoundServerQuery& server);
    // On the caller's queue: queue, server and starter must outlive the player. starter runs
    // the output's starts; without one the player makes a thread of its own.
    HostMonitorPlayer(std::unique_ptr<AudioOutput> output, platform::TaskQueue& queue, SoundServerQuery& server,
                      platform::TaskQueue* starter = nullptr);
    // Stops the output (on the queue) before anything is destroyed. Not on the queue.
    ~HostMonitorPlayer();
    HostMonitorPlayer(const HostMonitorPlayer&) = delete;
    HostMonitorPlayer& operator=(const HostMonitorPlayer&) = delete;

    [[nodiscard]] platform::TaskQueue& queue() noexcept { return queue_; }

    // Starts the output (on the starter queue) and waits for it. Not on the starter queue.
    [[nodiscard]] platform::BasicStatus<AudioOutputError> start();
    void stop();
    // Empties the FIFO and restarts conversion: the next frame anchors it afresh.
    void reanchor();
    // Empties the FIFO: the next frame anchors it afresh. (The output measures its latency at
    // every request, so there is nothing else to re-measure.)
    void resync();
    // On queue(): one 48 kHz PCM16 frame heard at presentationNs (host ns); nudgeNs moves the
    // read time earlier (the engine passes 0). Never waits for the output to start.
    void push(std::span<const std::uint8_t> frame, platform::HostNanos presentationNs, std::int64_t nudgeNs,
              std::optional<std::uint32_t> sequence);

    // Set once by the owner before the first start. Both may be called on the queue.
    std::function<void()> onOutputDeviceChanged;
    std::function<void(std::string_view line)> diagnosticWriter;

    // The output's presentation latency in seconds, as last measured. Any thread.
    [[nodiscard]] double outputLatencySeconds() const;
    // At the last render: how far the written audio reaches beyond the read position, ms. Any thread.
    [[nodiscard]] double syncErrorMs() const { return fifo_.syncErrorMs(); }
    // The rate the output plays at (48000 until started). Any thread.
    [[nodiscard]] double hardwareSampleRate() const { return hardwareSampleRate_.load(); }
    // What the monitor plays, for the views. Read its bars on any thread.
    [[nodiscard]] PlaybackSpectrum& spectrum() noexcept { return spectrum_; }

    // Queue only (diagnostics and tests).
    [[nodiscard]] bool started() const noexcept { return started_; }
    [[nodiscard]] std::optional<std::uint32_t> lastSequence() const noexcept { return lastSequence_; }
    [[nodiscard]] std::uint32_t underruns();
    [[nodiscard]] const std::string& lastRouteKey() const noexcept { return lastRouteKey_; }
    [[nodiscard]] bool startAttemptInFlight() const noexcept { return attemptsInFlight_.load() > 0; }

private:
    HostMonitorPlayer(std::unique_ptr<platform::TaskQueue> ownQueue, platform::TaskQueue* queue,
                      std::unique_ptr<AudioOutput> output, SoundServerQuery& server, platform::TaskQueue* starter);

    // What one start of the output came to: its status, and on success the route it plays on.
    struct StartOutcome {
        platform::BasicStatus<AudioOutputError> status;
        std::string routeKey;
    };

    void runOnQueue(platform::Task task, bool wait);
    // Starts the output on the starter queue. The outcome goes to *outcome when given (start()
    // applies it itself), else it is applied on the queue when the attempt ends.
    void postAttemptOnQueue(std::shared_ptr<StartOutcome> outcome);
    // The output started: rate, route and the rate log.
    void outputStartedOnQueue(const std::string& routeKey);
    void startFailedOnQueue(const AudioOutputError& error);
    // Sets an attempt off, unless one is in flight or the last failure was less than
    // kStartRetryInterval ago.
    void startOffQueue();
    void attemptDoneOnQueue(std::uint64_t generation, const StartOutcome& outcome);
    // Waits until no start attempt runs on the starter queue.
    void waitForAttempt();
    void stopOnQueue();
    void reanchorOnQueue();
    void resyncOnQueue();
    void outputChangedOnQueue();
    void refreshRate();
    void render(float* left, float* right, const RenderRequest& request);

    std::unique_ptr<platform::TaskQueue> ownQueue_;  // set when the player made its own queue
    platform::TaskQueue& queue_;
    std::unique_ptr<AudioOutput> output_;
    SoundServerQuery& server_;

    // Queue only.
    HostMonitorConverter converter_;
    std::vector<float> convertedLeft_;
    std::vector<float> convertedRight_;
    bool started_ = false;
    bool loggedRates_ = false;
    std::optional<std::uint32_t> lastSequence_;
    std::string lastRouteKey_;
    platform::RateLimiter startFailureLog_{std::chrono::seconds{1}};
    // Starts of the output, on the starter queue: after a failure, the next not before
    // retryAllowed_.
    std::unique_ptr<platform::TaskQueue> ownStarter_;
    platform::TaskQueue* starter_ = nullptr;
    std::atomic<int> attemptsInFlight_{0};  // raised on the queue, lowered on the starter, read anywhere
    bool retryAllowed_ VELVANE_GUARDED_BY(queue_) = true;
    bool failedStart_ VELVANE_GUARDED_BY(queue_) = false;
    std::uint64_t attemptGeneration_ VELVANE_GUARDED_BY(queue_) = 0;  // bumped by stop()

    // Shared with the render thread.
    MonitorMixFIFO fifo_{kFIFOFrames};  // under fifo_.lock
    std::atomic<double> hardwareSampleRate_{48000.0};
    std::atomic<std::int64_t> cachedNudgeNs_{0};
    PlaybackSpectrum spectrum_;

    platform::SafetyFlag alive_;  // last: posted jobs do nothing once the player is gone
};

}  // namespace velvane::audio
