#pragma once
// The pending tasks of serial queues, ordered by due time (host nanoseconds) and, for equal
// due times, by posting order. Shared by ThreadQueue and VirtualTimeLoop so both order tasks
// the same way. Internal to the platform queues.
//
// TaskSchedule is not thread-safe: its owner guards it with its own lock, and destroys the
// tasks it takes out (pop, takeAll) after releasing that lock, because a closure's captures
// may post again when destroyed.
//
// The tasks lie in a binary heap in one vector that keeps its capacity: once a queue has held
// its usual number of waiting tasks, pushing and popping allocate nothing.

#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/task_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velvane::platform::detail {

struct ScheduledTask {
    HostNanos dueNs = 0;
    Task task;
    // Null for plain tasks; for timer ticks, false once the timer is cancelled.
    std::shared_ptr<std::atomic<bool>> alive;
    // The queue the task belongs to (several loop queues share one schedule).
    const TaskQueue* queue = nullptr;

    [[nodiscard]] bool cancelled() const noexcept { return alive && !alive->load(); }
};

class TaskSchedule {
public:
    void push(ScheduledTask task);
    // The earliest task due at or before limitNs. It may be a cancelled timer tick: the
    // caller drops those unrun (outside its lock, as the tick owns the timer's task).
    [[nodiscard]] std::optional<ScheduledTask> popDue(HostNanos limitNs);
    // Like popDue, among the tasks of one queue only.
    [[nodiscard]] std::optional<ScheduledTask> popDueFor(const TaskQueue* queue, HostNanos limitNs);
    // Due time of the earliest task (cancelled ticks included).
    [[nodiscard]] std::optional<HostNanos> nextDueNs() const;
    // Whether a task that is not a cancelled tick is due at or before limitNs.
    [[nodiscard]] bool hasLiveTaskDueBy(HostNanos limitNs) const noexcept;
    // Tasks waiting, cancelled timer ticks not counted.
    [[nodiscard]] std::size_t liveCount() const noexcept;
    // Empties the schedule; the caller destroys the result outside its lock.
    [[nodiscard]] std::vector<ScheduledTask> takeAll();

private:
    struct Entry {
        HostNanos dueNs = 0;
        std::uint64_t seq = 0;  // posting order, for equal due times
        ScheduledTask task;
    };
    // Whether a runs before b.
    [[nodiscard]] static bool before(const Entry& a, const Entry& b) noexcept {
        return a.dueNs != b.dueNs ? a.dueNs < b.dueNs : a.seq < b.seq;
    }
    // Takes out the entry at position i, keeping the heap.
    [[nodiscard]] ScheduledTask removeAt(std::size_t i);
    void siftUp(std::size_t i) noexcept;
    void siftDown(std::size_t i) noexcept;

    std::vector<Entry> heap_;  // heap_[0] runs first
    std::uint64_t nextSeq_ = 0;
};

// Posts `task` to run at host time dueNs; `alive` travels with it (see ScheduledTask).
using PostAtFn =
    std::function<void(HostNanos dueNs, Task task, std::shared_ptr<std::atomic<bool>> alive)>;

// Starts a repeating timer over a queue's postAt: first run at now + period, then each run
// scheduled from the previous intended time; intended times already in the past when a run
// ends are skipped, never run in a burst. The period must be positive.
[[nodiscard]] TimerHandle startRepeating(std::chrono::nanoseconds period, Task task,
                                         const HostClock& clock, PostAtFn postAt);

// The intended time of the next tick after one intended for lastDueNs, given the time now:
// lastDueNs + period, moved forward by whole periods past any tick already missed.
[[nodiscard]] HostNanos nextTickNs(HostNanos lastDueNs, std::chrono::nanoseconds period,
                                   HostNanos nowNs) noexcept;

// Lets sync() wait for a posted task from another thread. The waiter lives on the waiting
// thread's stack; the posted closure carries a ticket to it, and the wait ends when the last
// copy of that closure is destroyed, which is after it ran, or when the queue dropped it unrun
// (shut down). The ticket touches the waiter last under its lock, so wait() returns only once
// nothing refers to the waiter any more.
class SyncWaiter {
public:
    SyncWaiter() = default;
    SyncWaiter(const SyncWaiter&) = delete;
    SyncWaiter& operator=(const SyncWaiter&) = delete;

    // Wraps task so that finishing or dropping it releases wait(). Call once.
    [[nodiscard]] Task wrap(Task task);
    void wait();

private:
    class Ticket {
    public:
        explicit Ticket(SyncWaiter& waiter) : waiter_(waiter) {}
        ~Ticket() { waiter_.release(); }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        SyncWaiter& waiter_;
    };

    void release();

    Mutex mutex_;
    std::condition_variable done_;  // waits on mutex_.native()
    bool finished_ VELVANE_GUARDED_BY(mutex_) = false;
};

}  // namespace velvane::platform::detail
