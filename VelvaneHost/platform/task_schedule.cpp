#include "platform/task_schedule.h"

#include "platform/current_queue.h"

namespace velvane::platform::detail {

void TaskSchedule::push(ScheduledTask task) {
    const Key key{task.dueNs, nextSeq_++};
    tasks_.emplace(key, std::move(task));
}

std::optional<ScheduledTask> TaskSchedule::popDue(HostNanos limitNs) {
    if (tasks_.empty() || tasks_.begin()->first.first > limitNs) return std::nullopt;
    return std::move(tasks_.extract(tasks_.begin()).mapped());
}

std::optional<ScheduledTask> TaskSchedule::popDueFor(const TaskQueue* queue, HostNanos limitNs) {
    for (auto it = tasks_.begin(); it != tasks_.end() && it->first.first <= limitNs; ++it) {
        if (it->second.queue == queue) return std::move(tasks_.extract(it).mapped());
    }
    return std::nullopt;
}

std::optional<HostNanos> TaskSchedule::nextDueNs() const {
    if (tasks_.empty()) return std::nullopt;
    return tasks_.begin()->first.first;
}

bool TaskSchedule::hasLiveTaskDueBy(HostNanos limitNs) const noexcept {
    for (const auto& entry : tasks_) {
        if (entry.first.first > limitNs) return false;
        if (!entry.second.cancelled()) return true;
    }
    return false;
}

std::size_t TaskSchedule::liveCount() const noexcept {
    std::size_t count = 0;
    for (const auto& entry : tasks_) {
        if (!entry.second.cancelled()) ++count;
    }
    return count;
}

std::vector<ScheduledTask> TaskSchedule::takeAll() {
    std::vector<ScheduledTask> all;
    all.reserve(tasks_.size());
    for (auto& entry : tasks_) all.push_back(std::move(entry.second));
    tasks_.clear();
    return all;
}

HostNanos nextTickNs(HostNanos lastDueNs, std::chrono::nanoseconds period,
                     HostNanos nowNs) noexcept {
    const auto step = static_cast<HostNanos>(period.count());
    HostNanos next = lastDueNs + step;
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
        postAt(dueNs, [self = shared_from_this()] { self->tick(); }, alive);
    }

    void tick() {
        if (!alive->load()) return;
        task();
        if (!alive->load()) return;
        dueNs = nextTickNs(dueNs, period, clock->nowNs());
        schedule();
    }
};

}  // namespace

TimerHandle startRepeating(std::chrono::nanoseconds period, Task task, const HostClock& clock,
                           PostAtFn postAt) {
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

SyncWaiter::Ticket::~Ticket() {
    if (waiter_) waiter_->release();
}

Task SyncWaiter::wrap(const std::shared_ptr<SyncWaiter>& waiter, Task task) {
    return [ticket = std::make_shared<Ticket>(waiter), task = std::move(task)]() mutable {
        task();
    };
}

void SyncWaiter::release() {
    MutexLock lock(mutex_);
    finished_ = true;
    done_.notify_all();
}

void SyncWaiter::wait() {
    MutexLock lock(mutex_);
    done_.wait(lock, [this] {
        mutex_.assertHeld();
        return finished_;
    });
}

}  // namespace velvane::platform::detail
