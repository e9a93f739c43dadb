#pragma once
// The pending tasks of serial queues, ordered by due time (host nanoseconds) and, for equal
// due times, by posting order. Shared by ThreadQueue and VirtualTimeLoop so both order tasks
// the same way. Internal to the platform queues.
//
// TaskSchedule is not thread-safe: its owner guards it with its own lock, and destroys the
// tasks it takes out (pop, takeAll) after releasing that lock, because a closure's captures
// may post again when destroyed.

#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/task_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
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
    using Key = std::pair<HostNanos, std::uint64_t>;  // due time, posting sequence
    std::map<Key, ScheduledTask> tasks_;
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

// Lets sync() wait for a posted task from another thread. The posted closure carries a
// SyncWaiter::Ticket; the wait ends when the last copy of that closure is destroyed, which
// is after it ran, or when the queue dropped it unrun (shut down).
class SyncWaiter {
public:
    class Ticket {
    public:
        explicit Ticket(std::shared_ptr<SyncWaiter> waiter) : waiter_(std::move(waiter)) {}
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        std::shared_ptr<SyncWaiter> waiter_;
    };

    // Wraps task so that finishing or dropping it releases wait().
    static Task wrap(const std::shared_ptr<SyncWaiter>& waiter, Task task);
    void wait();

private:
    void release();

    Mutex mutex_;
    std::condition_variable_any done_;
    bool finished_ VELVANE_GUARDED_BY(mutex_) = false;
};

}  // namespace velvane::platform::detail
