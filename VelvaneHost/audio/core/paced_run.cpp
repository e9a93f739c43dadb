/*
 * Keeps one current run and its timeline: begin() numbers the run, launch() starts its thread
 * behind an exception guard, and takeSlot() hands out stamps and moves the timeline on. The run
 * number, running flag and timeline are shared under mutex_. launch() needs the number that
 * begin() returned, since that is how a failure is matched to its run.
 */
#include "audio/core/paced_run.h"

#include "platform/system_log.h"

#include <exception>

namespace velvane::audio {

// threads_ is given *waiter_ rather than the parameter, which is empty after the move.
PacedRun::PacedRun(const platform::HostClock& clock, std::unique_ptr<platform::PacingWaiter> waiter, PacedLag lag,
                   std::uint64_t maxLagNs)
    : clock_(clock), waiter_(std::move(waiter)), lag_(lag), maxLagNs_(maxLagNs), threads_(*waiter_) {}

PacedRun::~PacedRun() {
    // Ending the run first lets its thread leave its loop; joining first could wait forever.
    stop();
    threads_.joinAll();
}

PacedRun::RunId PacedRun::begin(std::uint64_t anchorNs) {
    running_ = true;
    current_ = ++lastRun_;
    timelineNs_ = anchorNs;
    return current_;
}

void PacedRun::end() {
    running_ = false;
    timelineNs_ = 0;
}

void PacedRun::stop() {
    {
        platform::MutexLock lock(mutex_);
        end();
    }
    waiter_->signal();
}

std::uint64_t PacedRun::anchor() {
    if (timelineNs_ == 0) timelineNs_ = clock_.nowNs();
    return timelineNs_;
}

bool PacedRun::launch(RunId run, std::string_view name, std::function<void()> body,
                      std::function<void(const std::string&)> failed) {
    std::string threadName{name};
    auto guarded = [this, run, threadName, body = std::move(body), failed = std::move(failed)] {
        try {
            body();
        } catch (const std::exception& error) {
            failRun(run, threadName, error.what(), failed);
        } catch (...) {
            failRun(run, threadName, "an unknown error", failed);
        }
    };
    if (threads_.launch(threadName, std::move(guarded))) return true;
    platform::MutexLock lock(mutex_);
    // A newer run may have begun meanwhile, and it must not be ended by this failure.
    if (isRunning(run)) end();
    return false;
}

void PacedRun::failRun(RunId run, const std::string& threadName, const std::string& what,
                       const std::function<void(const std::string&)>& failed) {
    bool wasRunning = false;
    {
        // The lock covers only the check and end(), so the callback can take mutex() itself.
        platform::MutexLock lock(mutex_);
        wasRunning = isRunning(run);
        if (wasRunning) end();
    }
    platform::systemLog("Velvane thread " + threadName + " ended by an error: " + what);
    // A run that was stopped or superseded ends quietly.
    if (wasRunning && failed) failed(what);
}

PacedRun::Slot PacedRun::takeSlot(std::uint64_t nowNs) {
    Slot slot;
    std::uint64_t stamp = timelineNs_ != 0 ? timelineNs_ : nowNs;
    // Written as a sum because nowNs - stamp would wrap for a stamp still ahead of the clock.
    if (stamp + maxLagNs_ < nowNs) {
        if (lag_ == PacedLag::reanchor) {
            slot.lagNs = nowNs - stamp;
            stamp = nowNs;
        } else {
            // Whole slots only: with a 40 ms limit, a stamp 70 ms behind skips 3 slots and moves
            // 60 ms, staying on the grid 10 ms behind.
            slot.skippedSlots = (nowNs - stamp) / kPCMFrameDurationNs;
            stamp += slot.skippedSlots * kPCMFrameDurationNs;
        }
    }
    slot.stampNs = stamp;
    timelineNs_ = stamp + kPCMFrameDurationNs;
    return slot;
}

}  // namespace velvane::audio
