#pragma once
// PacedRun: the run machinery every paced source shares (the file source, the Crowd Queue
// player, the sync-check click and the frame pacer): one thread per run, a run number that
// every start() bumps, the running flag, the media timeline of 20 ms slots, one delivery at a
// time, the lag rule, and the sleep until the next slot.
//
// A run: begin() (under mutex()) makes a new run current and returns its number; launch()
// starts its thread. end() makes no run current and clears the timeline; a thread of a run
// that is no longer current ends at its next check and never delivers again, while a later
// run may already be going on a new thread.
//
// pace() is one slot: under the delivery lock it checks the run, takes the slot's media time
// from the timeline (anchored to now when the timeline is 0), applies the lag rule, moves the
// timeline 20 ms on, calls deliver(slot) with mutex() released, and then sleeps until the
// slot's end has come. Deliveries of two runs never overlap. Lag rules:
//   reanchor: a slot more than maxLagNs behind the clock moves to now (slot.lagNs says how far
//             behind it was), so the stream resumes at once after a stall;
//   keepGrid: a slot more than maxLagNs behind the clock skips the whole slots that have
//             passed (slot.skippedSlots), so later slots stay on the grid announced at start.
//
// The thread boundary: an exception escaping a run's body ends that run (when still current)
// and is handed to the launch's failure callback on that thread with its text, after one
// system log line; it never ends the process.
//
// Users keep the state that goes with a run under mutex() (VELVANE_GUARDED_BY(run_.mutex())).
//
// Threads: begin()/end() with mutex() held, launch(), stop() and the accessors on the owner's
// threads; pace() on the run's thread. The destructor ends the run and joins every thread: never
// destroy a PacedRun on one of its own threads.

#include "platform/pacing_waiter.h"
#include "audio/core/pcm_frame.h"
#include "audio/core/source_threads.h"
#include "platform/clock.h"
#include "platform/mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velvane::audio {

enum class PacedLag : std::uint8_t { reanchor, keepGrid };

class PacedRun {
public:
    // The number of one run; 0 is never a run.
    using RunId = std::uint64_t;

    struct Slot {
        std::uint64_t stampNs = 0;       // the slot's media time
        std::uint64_t lagNs = 0;         // reanchor: how far behind the slot was; 0 when on time
        std::uint64_t skippedSlots = 0;  // keepGrid: slots passed over before this one
    };

    // Which runs pace() serves: only the current one while it runs (sources), or also the
    // current one after end() without a newer begin() (the frame pacer delivers a frame it
    // has already taken).
    enum class Admit : std::uint8_t { whileRunning, untilSuperseded };

    // clock must outlive the run.
    PacedRun(const platform::HostClock& clock, std::unique_ptr<platform::PacingWaiter> waiter, PacedLag lag,
             std::uint64_t maxLagNs);
    ~PacedRun();
    PacedRun(const PacedRun&) = delete;
    PacedRun& operator=(const PacedRun&) = delete;

    [[nodiscard]] platform::Mutex& mutex() const VELVANE_RETURN_CAPABILITY(mutex_) { return mutex_; }
    [[nodiscard]] platform::PacingWaiter& waiter() const noexcept { return *waiter_; }
    [[nodiscard]] const platform::HostClock& clock() const noexcept { return clock_; }

    // Makes a new run current and running, with the timeline at anchorNs (0: the first slot
    // anchors to now).
    [[nodiscard]] RunId begin(std::uint64_t anchorNs = 0) VELVANE_REQUIRES(mutex_);
    // No run is running any more; the timeline is cleared. Wake a waiting thread with
    // waiter().signal() after releasing mutex() (stop() does both).
    void end() VELVANE_REQUIRES(mutex_);
    void stop() VELVANE_EXCLUDES(mutex_);

    // Starts run's thread, named `name`, running body. An exception escaping body ends the
    // run (when current) and calls failed(text) on that thread. False, with run ended when it
    // is still current, when no thread could be made.
    [[nodiscard]] bool launch(RunId run, std::string_view name, std::function<void()> body,
                              std::function<void(const std::string&)> failed) VELVANE_EXCLUDES(mutex_);

    [[nodiscard]] bool isRunning(RunId run) const VELVANE_REQUIRES(mutex_) {
        return running_ && current_ == run;
    }
    [[nodiscard]] bool isCurrent(RunId run) const VELVANE_REQUIRES(mutex_) { return current_ == run; }
    [[nodiscard]] bool running() const VELVANE_REQUIRES(mutex_) { return running_; }
    [[nodiscard]] std::uint64_t timelineNs() const VELVANE_REQUIRES(mutex_) { return timelineNs_; }
    // Anchors the timeline to now when it is 0 (a run that wants its anchor before its first
    // slot). Returns the timeline.
    std::uint64_t anchor() VELVANE_REQUIRES(mutex_);
    // The next slot starts a new anchor (the frame pacer after dropping frames).
    void clearTimeline() VELVANE_REQUIRES(mutex_) { timelineNs_ = 0; }

    // Run's thread: one slot, as described above. False, with nothing delivered, when run is
    // not admitted.
    template <typename Deliver>
    bool pace(RunId run, Admit admit, Deliver&& deliver) VELVANE_EXCLUDES(mutex_) {
        Slot slot;
        {
            platform::MutexLock delivering(deliverMutex_);
            {
                platform::MutexLock lock(mutex_);
                if (current_ != run || (admit == Admit::whileRunning && !running_)) return false;
                slot = takeSlot(clock_.nowNs());
            }
            deliver(slot);
        }
        const std::uint64_t next = slot.stampNs + kPCMFrameDurationNs;
        if (clock_.nowNs() < next) waiter_->sleepUntil(next);
        return true;
    }

    // Threads started and not yet joined (finished ones are joined at the next launch()).
    [[nodiscard]] std::size_t threadCount() const { return threads_.count(); }

private:
    Slot takeSlot(std::uint64_t nowNs) VELVANE_REQUIRES(mutex_);
    void failRun(RunId run, const std::string& threadName, const std::string& what,
                 const std::function<void(const std::string&)>& failed) VELVANE_EXCLUDES(mutex_);

    const platform::HostClock& clock_;
    const std::unique_ptr<platform::PacingWaiter> waiter_;
    const PacedLag lag_;
    const std::uint64_t maxLagNs_;

    mutable platform::Mutex mutex_;
    bool running_ VELVANE_GUARDED_BY(mutex_) = false;
    RunId current_ VELVANE_GUARDED_BY(mutex_) = 0;
    RunId lastRun_ VELVANE_GUARDED_BY(mutex_) = 0;
    std::uint64_t timelineNs_ VELVANE_GUARDED_BY(mutex_) = 0;  // media time of the next slot; 0 = not anchored

    // Held around deliver(), so that deliveries of two runs never overlap. Taken before
    // mutex_, never while holding it.
    platform::Mutex deliverMutex_;

    SourceThreads threads_;  // last: joined before the rest goes
};

}  // namespace velvane::audio
