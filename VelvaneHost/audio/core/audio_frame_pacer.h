#pragma once
// AudioFramePacer: turns bursts of captured 20 ms frames into a steady real-time stream.
//
// Frames are queued by enqueue() and released one every 20 ms on the pacer's own thread
// ("velvane.audio-pacer"), each stamped with a media time on a 20 ms grid of the host clock:
//   - the first frame after start, after a drop or after a gap of more than 40 ms starts a
//     new grid at the current time;
//   - otherwise each frame is stamped 20 ms after the previous one, and the thread sleeps
//     until the grid is ahead of the clock again (a frame up to 40 ms late keeps the grid).
// At most maxQueuedFrames (4, 80 ms) wait; a burst beyond that drops the oldest frames, so
// latency never builds up, and writes to the system log at most once a second:
//   "Velvane pacer drop backlog frames=<n> — re-anchor media clock".
//
// Threads: start(), stop() and the destructor on the owner's threads; enqueue() on one
// producer thread at a time (capture's convert queue); onFrame on the pacing thread, never
// with the lock held. onFrame is set before start() and not changed while running.
// A frame the thread has already taken when stop() runs is still delivered; frames still
// queued are not. After stop(), a new start() begins a new thread and a new grid; a thread
// left over from the previous run ends at its next check and never delivers again.
// An exception on the pacing thread (a failing onFrame) stops pacing and is passed to onError
// with its text.
//
// Real-time: enqueue() and the pacing loop copy into preallocated slots and do not allocate.

#include "audio/core/paced_run.h"
#include "platform/pacing_waiter.h"
#include "audio/core/pcm_frame.h"
#include "platform/clock.h"
#include "platform/mutex.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velvane::audio {

struct AudioFramePacerOptions {
    // Frames that may wait; values below 1 behave as 1.
    int maxQueuedFrames = 4;
};

class AudioFramePacer {
public:
    static constexpr int kDefaultMaxQueuedFrames = 4;
    static constexpr std::uint64_t kLateFrameToleranceNs = 40'000'000;
    static constexpr std::uint64_t kDropLogIntervalNs = 1'000'000'000;
    static constexpr std::chrono::milliseconds kIdleWait{50};

    // clock must outlive the pacer. The defaults are the system host clock and waiter.
    explicit AudioFramePacer(const platform::HostClock& clock = platform::systemHostClock(),
                             std::unique_ptr<platform::PacingWaiter> waiter = platform::makeSystemPacingWaiter(),
                             AudioFramePacerOptions options = {});
    // Stops, then waits for every pacing thread this pacer started to end (at most the
    // onFrame call in progress plus one wake-up). Never destroy the pacer on a thread that
    // onFrame waits for.
    ~AudioFramePacer();
    AudioFramePacer(const AudioFramePacer&) = delete;
    AudioFramePacer& operator=(const AudioFramePacer&) = delete;

    // (frame, media time ns) on the pacing thread.
    PCMFrameCallback onFrame;
    // The text of an exception that stopped pacing, on the pacing thread.
    std::function<void(const std::string&)> onError;

    // Starts pacing on a new thread; no effect when already running.
    void start();
    // Stops pacing and discards queued frames; does not wait for the thread.
    void stop();
    // Queues one frame (a copy is taken). Ignored when not running or when the frame is not
    // exactly kPCMFrameBytes bytes.
    void enqueue(std::span<const std::uint8_t> frame);

    [[nodiscard]] bool running() const;
    [[nodiscard]] std::size_t queuedFrames() const;
    // Frames dropped for backlog since the last start().
    [[nodiscard]] std::uint32_t droppedForBacklog() const;
    [[nodiscard]] int maxQueuedFrames() const noexcept { return limit_; }

private:
    using Slot = std::array<std::uint8_t, kPCMFrameBytes>;

    void threadMain(PacedRun::RunId id);

    const int limit_;
    // A ring of limit_ + 1 slots holding the queue, oldest at head_.
    std::vector<Slot> slots_ VELVANE_GUARDED_BY(run_.mutex());
    std::size_t head_ VELVANE_GUARDED_BY(run_.mutex()) = 0;
    std::size_t count_ VELVANE_GUARDED_BY(run_.mutex()) = 0;
    std::uint32_t droppedForBacklog_ VELVANE_GUARDED_BY(run_.mutex()) = 0;

    // Only enqueue() (one producer at a time) touches this.
    std::uint64_t lastDropLogNs_ = 0;

    // One pacing thread per start(); a frame more than 40 ms late starts a new grid. Declared
    // last, so destroyed first: its threads are joined before the state they use goes away.
    PacedRun run_;
};

}  // namespace velvane::audio
