#pragma once
// SyncCheckClickSource: the sync-check click track as paced 20 ms PCM frames (pcm_frame.h) on
// a thread of its own, "velvane.sync-check".
//
// 60 beats per minute: every 50th frame (one second) starts with a click, every fourth beat
// accented (0.95 at 2800 Hz) and the others plain (0.42 at 1600 Hz); all other frames are
// zeros. A run starts from beat 0 at startNs (the host time of start()), so frame k of the
// run is stamped startNs + k x 20 ms and beat b sounds at startNs + b seconds: the grid the
// engine announces to guests.
//
// After a stall of more than 200 ms (the thread or its consumer held up) the source stays on that
// grid: it skips the frames whose time has passed and goes on with the frame that is due, so
// the clicks still fall on the announced beat times. (Re-anchoring the timeline to now would
// shift every later click away from the announced beats.)
//
// Runs: every start() begins a new run from beat 0, also while running (the previous run's
// thread ends at its next check and never delivers again). stop() returns at once. Deliveries
// of two runs never overlap. The destructor stops and joins all threads. An exception on the
// source's thread (a failing onFrame) ends the run and is passed to onError as failed(its
// text); a thread that cannot start fails start() the same way.
//
// Threads: start(), stop() and the accessors on any thread (the engine's main thread); onFrame
// on the source's thread, never with the lock held. Set onFrame before start(). The three
// frames it plays are made once, with the source: no allocation per frame.

#include "audio/core/paced_run.h"
#include "audio/core/paced_source.h"
#include "platform/pacing_waiter.h"
#include "audio/core/pcm_frame.h"
#include "platform/clock.h"
#include "platform/mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velvane::audio {

// Frames from one beat to the next: 50 x 20 ms = 1 s.
inline constexpr std::uint32_t kSyncCheckFramesPerBeat = 50;

// One frame of the click for `beat` (accented when beat is a multiple of 4), or of zeros when
// zerosOnly. Sample frames 0 ... 119 (2.5 ms) hold sin(2 pi f t) x e^(-1400 t) x amplitude,
// truncated toward zero to 16 bits, on both channels; sample frame 0 is amplitude x 31000
// (29450 accented, 13020 plain); the rest is zeros.
[[nodiscard]] PCMFrame makeSyncCheckFrame(std::uint64_t beat, bool zerosOnly);

class SyncCheckClickSource final : public PacedSource {
public:
    static constexpr std::uint64_t kMaxLagNs = 200'000'000;

    // clock must outlive the source.
    explicit SyncCheckClickSource(const platform::HostClock& clock = platform::systemHostClock(),
                                  std::unique_ptr<platform::PacingWaiter> waiter = platform::makeSystemPacingWaiter());
    ~SyncCheckClickSource() override;

    // Starts a run from beat 0 with startNs = now.
    [[nodiscard]] platform::BasicStatus<SourceError> start() override;
    // Ends the run; startNs, the timeline and the frame index become 0.
    void stop() override;

    [[nodiscard]] bool running() const override;
    // The click is made at 48 kHz.
    [[nodiscard]] double nativeRate() const noexcept override { return kPCMSampleRate; }
    // Host time of frame 0 (beat 0) of the current run; 0 while stopped.
    [[nodiscard]] std::uint64_t startNs() const;
    // Media time of the next frame; 0 when not anchored.
    [[nodiscard]] std::uint64_t timelineNs() const;
    // Number of the next frame since start.
    [[nodiscard]] std::uint32_t frameIndex() const;
    [[nodiscard]] std::size_t threadCount() const { return run_.threadCount(); }

private:
    void run(PacedRun::RunId id);

    const PCMFrame accentFrame_;
    const PCMFrame plainFrame_;
    const PCMFrame silentFrame_;
    std::uint64_t startNs_ VELVANE_GUARDED_BY(run_.mutex()) = 0;
    std::uint32_t frameIndex_ VELVANE_GUARDED_BY(run_.mutex()) = 0;
    // Every start() begins a run on the grid of its start; after a stall the run skips the
    // slots that have passed. Last: destroyed first, so its threads are joined before the state
    // they use goes.
    PacedRun run_;
};

}  // namespace velvane::audio
