/*
 * Keeps waiting tasks in a binary heap and builds repeating timers and the blocking wait of sync()
 * around posted closures. Pushes and removals repair the heap by sifting, so its first entry is
 * the next to run. A timer has one tick posted at a time: the tick runs the task, works out the
 * next intended time and posts itself again until the shared flag turns false. A waiter is
 * released by the destruction of its ticket, not by the task returning.
 */
#include "platform/task_schedule.h"

#include "platform/current_queue.h"

#include <algorithm>

namespace velvane::platform::detail {

void TaskSchedule::push(ScheduledTask task) {
    const HostNanos due = task.dueNs;
    heap_.push_back(Entry{due, nextSeq_++, std::move(task)});
    siftUp(heap_.size() - 1);
}

std::optional<ScheduledTask> TaskSchedule::popDue(HostNanos limitNs) {
    if (heap_.empty() || heap_.front().dueNs > limitNs) return std::nullopt;
    return removeAt(0);
}

std::optional<ScheduledTask> TaskSchedule::popDueFor(const TaskQueue* queue, HostNanos limitNs) {
    // The earliest of the queue's due tasks; the heap is not in order beyond its first entry.
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < heap_.size(); ++i) {
        const auto& entry = heap_[i];
        if (entry.dueNs > limitNs || entry.task.queue != queue) continue;
        if (!best || before(entry, heap_[*best])) best = i;
    }
    if (!best) return std::nullopt;
    return removeAt(*best);
}

std::optional<HostNanos> TaskSchedule::nextDueNs() const {
    if (heap_.empty()) return std::nullopt;
    return heap_.front().dueNs;
}

bool TaskSchedule::hasLiveTaskDueBy(HostNanos limitNs) const noexcept {
    for (const auto& entry : heap_) {
        if (entry.dueNs <= limitNs && !entry.task.cancelled()) return true;
    }
    return false;
}

std::size_t TaskSchedule::liveCount() const noexcept {
    std::size_t count = 0;
    for (const auto& entry : heap_) {
        if (!entry.task.cancelled()) ++count;
    }
    return count;
}

std::vector<ScheduledTask> TaskSchedule::takeAll() {
    // Sorted so the tasks come out in the order they would have run; clear() below keeps the
    // vector's capacity.
    std::sort(heap_.begin(), heap_.end(), before);
    std::vector<ScheduledTask> all;
    all.reserve(heap_.size());
    for (auto& entry : heap_) all.push_back(std::move(entry.task));
    heap_.clear();
    return all;
}

ScheduledTask TaskSchedule::removeAt(std::size_t i) {
    ScheduledTask task = std::move(heap_[i].task);
    const std::size_t last = heap_.size() - 1;
    // The last entry needs no replacement, and this also avoids moving it onto itself.
    if (i != last) {
        heap_[i] = std::move(heap_[last]);
        heap_.pop_back();
        // The entry moved in may belong above or below its new place.
        siftUp(i);
        // At most one of the two sifts moves anything: if the entry rose, its former parent now
        // stands at i and already precedes all below.
        siftDown(i);
    } else {
        heap_.pop_back();
    }
    return task;
}

void TaskSchedule::siftUp(std::size_t i) noexcept {
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!before(heap_[i], heap_[parent])) return;
        std::swap(heap_[i], heap_[parent]);
        i = parent;
    }
}

void TaskSchedule::siftDown(std::size_t i) noexcept {
    for (;;) {
        const std::size_t left = 2 * i + 1;
        if (left >= heap_.size()) return;
        std::size_t first = left;
        // The earlier child must rise, or it would end up below its later sibling.
        if (left + 1 < heap_.size() && before(heap_[left + 1], heap_[left])) first = left + 1;
        if (!before(heap_[first], heap_[i])) return;
        std::swap(heap_[i], heap_[first]);
        i = first;
    }
}

HostNanos nextTickNs(HostNanos lastDueNs, std::chrono::nanoseconds period,
                     HostNanos nowNs) noexcept {
    const auto step = static_cast<HostNanos>(period.count());
    HostNanos next = lastDueNs + step;
    // Rounds up to whole periods: last due 100, period 10 and now 135 give next 110, missed (25 +
    // 9) / 10 = 3, and so 140. With now 130 the result is 130, as a tick due right now is not
    // missed.
    if (next < nowNs) {
        const HostNanos missed = (nowNs - next + step - 1) / step;
        next += missed * step;
    }
    return next;
}

namespace {

// One repeating timer. The scheduled tick owns the state; the handle owns only `alive`,
// so cancelling lets the pending tick (and with it the task) be dropped.
struct RepeatingTimer : std::enable_shared_from_this<RepeatingTimer> {
    std::chrono::nanoseconds period{};
    Task task;
    const HostClock* clock = nullptr;
    PostAtFn postAt;
    std::shared_ptr<std::atomic<bool>> alive;
    HostNanos dueNs = 0;  // intended time of the pending tick; touched only by ticks

    void schedule() {
        // The closure keeps the timer alive while the tick waits; alive goes along so the schedule
        // can tell a cancelled tick without running it.
        postAt(dueNs, [self = shared_from_this()] { self->tick(); }, alive);
    }

    void tick() {
        if (!alive->load()) return;
        task();
        // The task may have cancelled its own timer, and then no further tick is posted. The clock
        // is read after the run, so time spent in the task counts towards missed ticks.
        if (!alive->load()) return;
        dueNs = nextTickNs(dueNs, period, clock->nowNs());
        schedule();
    }
};

}  // namespace

TimerHandle startRepeating(std::chrono::nanoseconds period, Task task, const HostClock& clock,
                           PostAtFn postAt) {
    // A period of zero would make nextTickNs divide by zero.
    if (period.count() <= 0) fatal("repeating timer needs a positive period");
    auto timer = std::make_shared<RepeatingTimer>();
    timer->period = period;
    timer->task = std::move(task);
    timer->clock = &clock;
    timer->postAt = std::move(postAt);
    timer->alive = std::make_shared<std::atomic<bool>>(true);
    timer->dueNs = clock.nowNs() + static_cast<HostNanos>(period.count());
    TimerHandle handle(timer->alive);
    timer->schedule();
    return handle;
}

Task SyncWaiter::wrap(Task task) {
    // The ticket is shared because std::function needs a copyable closure and Ticket is not; all
    // copies hold one ticket, so release() runs once, with the last of them.
    return [ticket = std::make_shared<Ticket>(*this), task = std::move(task)]() mutable { task(); };
}

void SyncWaiter::release() {
    MutexLock lock(mutex_);
    finished_ = true;
    // Under the lock: once it is released, wait() may return and the waiter be gone.
    done_.notify_all();
}

void SyncWaiter::wait() {
    MutexLock lock(mutex_);
    // Adopts the mutex that lock already holds, as the condition variable needs a
    // std::unique_lock. The predicate also covers a release() that came before the wait.
    std::unique_lock<std::mutex> native(mutex_.native(), std::adopt_lock);
    done_.wait(native, [this] {
        mutex_.assertHeld();
        return finished_;
    });
    // Gives up ownership without unlocking, leaving the single unlock to lock.
    native.release();
}

}  // namespace velvane::platform::detail
