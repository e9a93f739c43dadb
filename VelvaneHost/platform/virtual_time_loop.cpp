#include "platform/virtual_time_loop.h"

#include "platform/current_queue.h"
#include "platform/mutex.h"
#include "platform/task_schedule.h"

#include <condition_variable>
#include <thread>
#include <vector>

namespace velvane::platform {

// Named, not anonymous: VirtualTimeLoop::Impl, which every file may name, derives from LoopCore.
namespace virtual_loop {

class LoopQueue;

// The loop's state, shared by the loop and its queues.
struct LoopCore {
    explicit LoopCore(HostNanos startNs) : clock(startNs), driver(std::this_thread::get_id()) {}

    ManualClock clock;
    const std::thread::id driver;
    bool driving = false;  // driving thread only

    mutable Mutex mutex;
    std::condition_variable_any posted;
    detail::TaskSchedule schedule VELVANE_GUARDED_BY(mutex);
    bool closed VELVANE_GUARDED_BY(mutex) = false;  // set while the loop is destroyed

    std::vector<std::unique_ptr<LoopQueue>> queues;  // driving thread only

    [[nodiscard]] bool onDriver() const noexcept { return std::this_thread::get_id() == driver; }

    void postAt(const TaskQueue* queue, HostNanos dueNs, Task task,
                std::shared_ptr<std::atomic<bool>> alive) {
        detail::ScheduledTask entry{dueNs, std::move(task), std::move(alive), queue};
        {
            MutexLock lock(mutex);
            if (!closed) {
                schedule.push(std::move(entry));
                // Notified under the lock: once it is released, a sync waiter may return and
                // the owner may destroy this object.
                posted.notify_all();
                return;
            }
        }
        // Closed: dropped, and destroyed here outside the lock.
    }

    // Runs the earliest task due at or before limitNs, first moving the clock to its due
    // time. Cancelled ticks are dropped without counting or moving the clock.
    bool runOne(HostNanos limitNs) {
        for (;;) {
            std::optional<detail::ScheduledTask> next;
            {
                MutexLock lock(mutex);
                next = schedule.popDue(limitNs);
            }
            if (!next) return false;
            if (next->cancelled()) continue;
            if (next->dueNs > clock.nowNs()) clock.setNowNs(next->dueNs);
            {
                detail::CurrentQueueScope scope(next->queue);
                next->task();
            }
            return true;
        }
    }

    // sync() on the driving thread from outside the queue's own tasks: as on a real queue, the
    // tasks of that queue already due run first, in order, then the synced task. Other queues'
    // tasks wait for the next drive (a task of one of them may be the caller).
    void syncOnDriver(const TaskQueue* queue, Task& task) {
        bool ran = false;
        postAt(queue, clock.nowNs(), [&task, &ran] {
            task();
            ran = true;
        }, nullptr);
        const bool wasDriving = driving;
        driving = true;
        while (!ran) {
            std::optional<detail::ScheduledTask> next;
            {
                MutexLock lock(mutex);
                next = schedule.popDueFor(queue, clock.nowNs());
            }
            if (!next) break;  // the loop is closing and dropped it
            if (next->cancelled()) continue;
            detail::CurrentQueueScope scope(queue);
            next->task();
        }
        driving = wasDriving;
    }

    void beginDrive() {
        if (!onDriver()) detail::fatal("VirtualTimeLoop driven from a thread other than its own");
        if (driving) detail::fatal("VirtualTimeLoop driven from inside one of its tasks");
        driving = true;
    }
    void endDrive() noexcept { driving = false; }
};

class LoopQueue final : public TaskQueue {
public:
    LoopQueue(LoopCore& loop, std::string label, QueuePriority priority)
        : loop_(loop), label_(std::move(label)), priority_(priority) {}

    [[nodiscard]] const std::string& label() const noexcept override { return label_; }

    void post(Task task) override {
        loop_.postAt(this, loop_.clock.nowNs(), std::move(task), nullptr);
    }

    void postAfter(std::chrono::nanoseconds delay, Task task) override {
        const auto delayNs = delay.count() > 0 ? static_cast<HostNanos>(delay.count()) : 0;
        loop_.postAt(this, loop_.clock.nowNs() + delayNs, std::move(task), nullptr);
    }

    void sync(Task task) override {
        if (isCurrent()) {
            task();
            return;
        }
        if (loop_.onDriver()) {
            loop_.syncOnDriver(this, task);
            return;
        }
        detail::SyncWaiter waiter;
        post(waiter.wrap(std::move(task)));
        waiter.wait();
    }

    [[nodiscard]] bool isCurrent() const noexcept override { return detail::isCurrentQueue(this); }

    [[nodiscard]] TimerHandle repeating(std::chrono::nanoseconds period, Task task) override {
        return detail::startRepeating(
            period, std::move(task), loop_.clock,
            [this](HostNanos dueNs, Task tick, std::shared_ptr<std::atomic<bool>> alive) {
                loop_.postAt(this, dueNs, std::move(tick), std::move(alive));
            });
    }

    [[nodiscard]] QueuePriority priority() const noexcept { return priority_; }

private:
    LoopCore& loop_;
    const std::string label_;
    const QueuePriority priority_;
};

}  // namespace virtual_loop

struct VirtualTimeLoop::Impl : virtual_loop::LoopCore {
    using LoopCore::LoopCore;
};

VirtualTimeLoop::VirtualTimeLoop(HostNanos startNs) : impl_(std::make_unique<Impl>(startNs)) {}

VirtualTimeLoop::~VirtualTimeLoop() {
    // Dropped closures may release owners whose destructors post again; keep draining until
    // nothing is left, then refuse further posts before the queues go away.
    for (;;) {
        std::vector<detail::ScheduledTask> dropped;
        {
            MutexLock lock(impl_->mutex);
            dropped = impl_->schedule.takeAll();
            if (dropped.empty()) {
                impl_->closed = true;
                break;
            }
        }
    }
}

TaskQueue& VirtualTimeLoop::makeQueue(std::string label, QueuePriority priority) {
    if (!impl_->onDriver()) detail::fatal("VirtualTimeLoop queues are made on the driving thread");
    impl_->queues.push_back(std::make_unique<virtual_loop::LoopQueue>(*impl_, std::move(label), priority));
    return *impl_->queues.back();
}

ManualClock& VirtualTimeLoop::clock() noexcept { return impl_->clock; }

std::size_t VirtualTimeLoop::runDue() {
    impl_->beginDrive();
    std::size_t ran = 0;
    while (impl_->runOne(impl_->clock.nowNs())) ++ran;
    impl_->endDrive();
    return ran;
}

std::size_t VirtualTimeLoop::advance(std::chrono::nanoseconds by) {
    impl_->beginDrive();
    const HostNanos target = impl_->clock.nowNs() + static_cast<HostNanos>(by.count());
    std::size_t ran = 0;
    while (impl_->runOne(target)) ++ran;
    if (impl_->clock.nowNs() < target) impl_->clock.setNowNs(target);
    impl_->endDrive();
    return ran;
}

bool VirtualTimeLoop::runUntil(const std::function<bool()>& predicate,
                               std::chrono::nanoseconds limit) {
    impl_->beginDrive();
    const HostNanos deadline = impl_->clock.nowNs() + static_cast<HostNanos>(limit.count());
    bool held = predicate();
    while (!held && impl_->runOne(deadline)) held = predicate();
    if (!held && impl_->clock.nowNs() < deadline) impl_->clock.setNowNs(deadline);
    impl_->endDrive();
    return held;
}

bool VirtualTimeLoop::waitForDueTask(std::chrono::nanoseconds realTimeout) {
    impl_->beginDrive();
    bool due = false;
    {
        MutexLock lock(impl_->mutex);
        due = impl_->posted.wait_for(lock, realTimeout, [this] {
            impl_->mutex.assertHeld();
            return impl_->schedule.hasLiveTaskDueBy(impl_->clock.nowNs());
        });
    }
    impl_->endDrive();
    return due;
}

std::size_t VirtualTimeLoop::pendingCount() const {
    MutexLock lock(impl_->mutex);
    return impl_->schedule.liveCount();
}

}  // namespace velvane::platform
