#pragma once
// Runs real pacing threads on virtual time, one step at a time.
//
// A LockstepScheduler hands out PacingWaiters. A thread that waits through one of them
// parks, and runs again only when the test lets it: runReady() wakes, one at a time, every
// parked thread whose wait is over at the current virtual time (a sleep whose deadline has
// come, a signal wait with a signal available or a timeout passed, a thread that just
// began), each time waiting until that thread parks again or ends. advance() moves the
// ManualClock forward from one wake-up deadline to the next. So the test thread and the
// pacing threads never run at once, and every run is deterministic. Signals are counted
// as by a semaphore and never wake a thread by themselves.
//
// Before destroying what owns the waiters, call releaseAll(): parked threads then run
// freely (waits end at once) so they can be joined.

#include "platform/pacing_waiter.h"
#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace velvane::platform::testing {

class LockstepScheduler {
public:
    explicit LockstepScheduler(platform::ManualClock& clock) : clock_(clock) {}
    ~LockstepScheduler() { releaseAll(); }
    LockstepScheduler(const LockstepScheduler&) = delete;
    LockstepScheduler& operator=(const LockstepScheduler&) = delete;

    // A waiter driven by this scheduler; the scheduler must outlive it.
    std::unique_ptr<PacingWaiter> makeWaiter();

    // Wakes ready threads one by one until none is ready; returns how many ran.
    std::size_t runReady();
    // Moves the clock forward by `by`, stopping at every wake-up deadline on the way.
    void advance(std::chrono::nanoseconds by);
    // Ends lockstep: parked threads and later waits run freely.
    void releaseAll();

    // Once every thread is parked: whether one could run now (what runReady() would wake),
    // and the earliest wake-up deadline still ahead of the clock. For drivers that advance
    // this scheduler together with other virtual-time work (VirtualTimeDriver).
    [[nodiscard]] bool hasReady();
    [[nodiscard]] std::optional<platform::HostNanos> nextDeadline();

    [[nodiscard]] std::size_t parkedThreads() const;
    [[nodiscard]] std::size_t liveThreads() const;  // started and not ended

private:
    class Waiter;
    enum class Kind { begin, sleep, signal };
    struct Parked {
        Kind kind;
        platform::HostNanos deadline;
        bool go = false;
    };

    void park(Parked& parked);
    void signal();
    void willStart();
    void ended();
    void waitUntilAllParked(std::unique_lock<std::mutex>& lock);
    [[nodiscard]] bool isReady(const Parked& parked, platform::HostNanos now) const;

    platform::ManualClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Parked*> parked_;
    std::size_t running_ = 0;  // threads that are neither parked nor ended
    std::size_t live_ = 0;
    std::uint64_t signals_ = 0;
    bool freeRun_ = false;
};

}  // namespace velvane::platform::testing
