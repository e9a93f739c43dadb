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
// Errors: start() returns the output's error; push() reports "start failed <description>"
// through diagnosticWriter (at most once a second) and drops the frame.

#include "audio/playback/audio_output.h"
#include "audio/playback/host_monitor_converter.h"
#include "audio/playback/monitor_mix_fifo.h"
#include "audio/core/playback_spectrum.h"
#include "audio/core/sound_server.h"
#include "platform/system_log.h"
#include "platform/task_queue.h"

#include <atomic>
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

    // On a queue of its own, playing through `output`; server must outlive the player.
    HostMonitorPlayer(std::unique_ptr<AudioOutput> output, SoundServerQuery& server);
    // On the caller's queue: queue and server must outlive the player.
    HostMonitorPlayer(std::unique_ptr<AudioOutput> output, platform::TaskQueue& queue, SoundServerQuery& server);
    // Stops the output (on the queue) before anything is destroyed. Not on the queue.
    ~HostMonitorPlayer();
    HostMonitorPlayer(const HostMonitorPlayer&) = delete;
    HostMonitorPlayer& operator=(const HostMonitorPlayer&) = delete;

    [[nodiscard]] platform::TaskQueue& queue() noexcept { return queue_; }

    [[nodiscard]] std::optional<AudioOutputError> start();
    void stop();
    // Empties the FIFO and restarts conversion: the next frame anchors it afresh.
    void reanchor();
    // Empties the FIFO: the next frame anchors it afresh. (The output measures its latency at
    // every request, so there is nothing else to re-measure.)
    void resync();
    // On queue(): one 48 kHz PCM16 frame heard at presentationNs (host ns); nudgeNs moves the
    // read time earlier (the engine passes 0).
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

private:
    HostMonitorPlayer(std::unique_ptr<platform::TaskQueue> ownQueue, platform::TaskQueue* queue,
                      std::unique_ptr<AudioOutput> output, SoundServerQuery& server);

    void runOnQueue(platform::Task task, bool wait);
    std::optional<AudioOutputError> startOnQueue();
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

    // Shared with the render thread.
    MonitorMixFIFO fifo_{kFIFOFrames};  // under fifo_.lock
    std::atomic<double> hardwareSampleRate_{48000.0};
    std::atomic<std::int64_t> cachedNudgeNs_{0};
    PlaybackSpectrum spectrum_;

    platform::SafetyFlag alive_;  // last: posted jobs do nothing once the player is gone
};

}  // namespace velvane::audio
