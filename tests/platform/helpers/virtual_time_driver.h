#pragma once
// One test clock for a whole headless party: the virtual-time queues (VirtualTimeLoop) and
// the paced threads (LockstepScheduler: the audio sources, the frame pacer) advance together
// on the loop's ManualClock.
//
// advance() moves the clock to each next event in time order, whichever kind it is: a queue
// task's due time or a paced thread's wake-up. At every instant it first runs what is due
// there (queue tasks on the driving thread, then each ready paced thread until it waits
// again) until neither has work, so a frame a paced thread posts to a queue at t runs at t,
// and a signal a queue task gives a paced thread wakes it at t. Nothing runs at once with
// anything else, and every run is deterministic.
//
// Rules for the code under test: paced threads only post to the loop's queues (a sync() from
// a paced thread would wait for the driving thread, which waits for it). The driving thread
// is the thread that made the driver.
//
// Destroy what owns the waiters before the driver, after releaseAll() (the destructor calls
// it too): parked threads then run freely so they can be joined.

#include "platform/clock.h"
#include "platform/helpers/lockstep_scheduler.h"
#include "platform/pacing_waiter.h"
#include "platform/task_queue.h"
#include "platform/virtual_time_loop.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace velvane::platform::testing {

class VirtualTimeDriver {
public:
    explicit VirtualTimeDriver(HostNanos startNs = 1'000'000'000);
    ~VirtualTimeDriver();
    VirtualTimeDriver(const VirtualTimeDriver&) = delete;
    VirtualTimeDriver& operator=(const VirtualTimeDriver&) = delete;

    [[nodiscard]] ManualClock& clock() noexcept { return loop_.clock(); }
    [[nodiscard]] VirtualTimeLoop& loop() noexcept { return loop_; }
    [[nodiscard]] LockstepScheduler& scheduler() noexcept { return scheduler_; }

    // A serial queue on the shared clock (the loop owns it).
    TaskQueue& makeQueue(std::string label, QueuePriority priority = QueuePriority::userInitiated);
    // A waiter for one paced run; the driver must outlive it.
    [[nodiscard]] std::unique_ptr<PacingWaiter> makeWaiter();

    // Runs queue tasks and paced threads due now until neither has work, without moving the
    // clock. Returns how many tasks and thread wake-ups ran.
    std::size_t settle();
    // Moves the clock forward by `by`, through every event on the way in time order.
    void advance(std::chrono::nanoseconds by);
    // Advances event by event until predicate holds (checked after each settle) or `limit`
    // has passed. Returns whether it held.
    bool runUntil(const std::function<bool()>& predicate, std::chrono::nanoseconds limit = std::chrono::seconds(60));

    // Ends lockstep for the paced threads (see LockstepScheduler::releaseAll).
    void releaseAll() { scheduler_.releaseAll(); }

private:
    // Moves to the next event no later than target; false when there is none before it (the
    // clock is then at target).
    bool step(HostNanos target);

    VirtualTimeLoop loop_;
    LockstepScheduler scheduler_;
};

}  // namespace velvane::platform::testing
