#pragma once
// Deterministic virtual time for tests. One VirtualTimeLoop owns a ManualClock and any
// number of serial queues; every task of every queue runs on the thread that drives the
// loop, in order of due time (ties in posting order), and only when the clock is advanced
// to or past its due time. Nothing sleeps.
//
// The driving thread is the thread that made the loop; only it may call runDue, advance,
// runUntil and waitForDueTask, and never from inside a task.
//
// Posting to a loop queue from another thread is safe (the task is stored under a lock and
// runs on the next drive). sync() keeps a real queue's order: inside the queue's own task it
// runs inline; elsewhere on the driving thread it first runs the tasks of that queue already
// due, in order, then the task, without moving the clock; from another thread it waits until
// the driving thread runs it (or the loop is destroyed, which drops it). Tasks still pending
// when the loop is destroyed are dropped unrun.

#include "platform/clock.h"
#include "platform/task_queue.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace velvane::platform {

class VirtualTimeLoop {
public:
    explicit VirtualTimeLoop(HostNanos startNs = 1'000'000'000);
    ~VirtualTimeLoop();
    VirtualTimeLoop(const VirtualTimeLoop&) = delete;
    VirtualTimeLoop& operator=(const VirtualTimeLoop&) = delete;

    // A serial queue driven by this loop. The loop owns it; the pointer stays valid for the
    // loop's life.
    TaskQueue& makeQueue(std::string label, QueuePriority priority = QueuePriority::userInitiated);

    // The loop's clock (host time and wall clock move together).
    ManualClock& clock() noexcept;

    // Runs every task due now or earlier (including those they post for now), without
    // moving the clock. Returns the number of tasks run.
    std::size_t runDue();
    // Moves the clock forward by `by`, running each due task at its own due time in order.
    std::size_t advance(std::chrono::nanoseconds by);
    // Advances in steps to the next due task until predicate holds or `limit` of virtual
    // time has passed. Returns whether the predicate held. The predicate is checked before
    // the first task and after each one, so the clock stops at the task that made it hold;
    // when it never holds, the clock ends at start + limit.
    bool runUntil(const std::function<bool()>& predicate,
                  std::chrono::nanoseconds limit = std::chrono::seconds(60));
    // For tests that mix real threads in: blocks the driving thread, in real time, until a
    // task is due now (typically one posted from another thread) or realTimeout passes.
    // Returns whether one is due. Does not run it.
    bool waitForDueTask(std::chrono::nanoseconds realTimeout);
    // Number of tasks waiting (due or not).
    [[nodiscard]] std::size_t pendingCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velvane::platform
