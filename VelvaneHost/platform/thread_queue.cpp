#include "platform/thread_queue.h"

#include "platform/clock.h"
#include "platform/current_queue.h"
#include "platform/mutex.h"
#include "platform/task_schedule.h"
#include "platform/thread_priority.h"

#include <pthread.h>

#include <condition_variable>
#include <thread>

namespace velvane::platform {

namespace {

// The label's last reverse-DNS component, cut to the 15 bytes a Linux thread name holds.
std::string threadNameFor(const std::string& label) {
    const auto dot = label.rfind('.');
    std::string name = dot == std::string::npos ? label : label.substr(dot + 1);
    if (name.empty()) name = "velvane.queue";
    if (name.size() > 15) name.resize(15);
    return name;
}

}  // namespace

struct ThreadQueue::Impl {
    const TaskQueue* owner = nullptr;
    std::string label;
    QueuePriority priority = QueuePriority::utility;

    Mutex mutex;
    std::condition_variable wake;  // waits on mutex.native()
    detail::TaskSchedule schedule VELVANE_GUARDED_BY(mutex);
    bool stopping VELVANE_GUARDED_BY(mutex) = false;
    std::thread thread;  // the owner's

    void postAt(HostNanos dueNs, Task task, std::shared_ptr<std::atomic<bool>> alive) {
        detail::ScheduledTask entry{dueNs, std::move(task), std::move(alive), owner};
        {
            MutexLock lock(mutex);
            if (!stopping) {
                schedule.push(std::move(entry));
                // Notified under the lock: once it is released, a sync waiter may return and
                // the owner may destroy this object.
                wake.notify_one();
                return;
            }
        }
        // Stopping: entry (and the task) is destroyed here, outside the lock.
    }

    void run() {
        ::pthread_setname_np(::pthread_self(), threadNameFor(label).c_str());
        (void)setCurrentThreadPriority(priority);  // logs once itself; the queue runs either way
        for (;;) {
            std::optional<detail::ScheduledTask> next;
            {
                MutexLock lock(mutex);
                for (;;) {
                    if (stopping) return;
                    next = schedule.popDue(monotonicNowNs());
                    if (next) break;
                    // The wait releases and retakes the mutex the MutexLock holds.
                    std::unique_lock<std::mutex> native(mutex.native(), std::adopt_lock);
                    if (const auto due = schedule.nextDueNs()) {
                        // steady_clock is CLOCK_MONOTONIC, the same time line as HostNanos.
                        const std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(*due)};
                        wake.wait_until(native, at);
                    } else {
                        wake.wait(native);
                    }
                    native.release();
                }
            }
            if (!next->cancelled()) {
                detail::CurrentQueueScope scope(owner);
                next->task();
            }
            // next goes here, off the lock: its captures may post or wake a sync.
        }
    }
};

ThreadQueue::ThreadQueue(std::string label, QueuePriority priority)
    : impl_(std::make_shared<Impl>()) {
    impl_->owner = this;
    impl_->label = std::move(label);
    impl_->priority = priority;
    // The thread shares the state: when the queue is destroyed by one of its own tasks, the
    // thread still finishes that task and leaves its loop after the queue object is gone.
    impl_->thread = std::thread([impl = impl_] { impl->run(); });
}

ThreadQueue::~ThreadQueue() {
    {
        MutexLock lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    // Destroyed by one of its own tasks (an owner whose last reference a job held): the thread
    // cannot join itself, so it is detached and ends on its own once that task returns; the
    // state it runs on is shared with it and goes with it. Nothing waits for it.
    const bool onOwnThread = std::this_thread::get_id() == impl_->thread.get_id();
    if (onOwnThread) {
        impl_->thread.detach();
    } else {
        impl_->thread.join();
    }
    std::vector<detail::ScheduledTask> dropped;
    {
        MutexLock lock(impl_->mutex);
        dropped = impl_->schedule.takeAll();
    }
    // Destroying the dropped closures releases any sync() still waiting on this queue.
}

const std::string& ThreadQueue::label() const noexcept { return impl_->label; }

QueuePriority ThreadQueue::priority() const noexcept { return impl_->priority; }

void ThreadQueue::post(Task task) { impl_->postAt(monotonicNowNs(), std::move(task), nullptr); }

void ThreadQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    const auto delayNs = delay.count() > 0 ? static_cast<HostNanos>(delay.count()) : 0;
    impl_->postAt(monotonicNowNs() + delayNs, std::move(task), nullptr);
}

void ThreadQueue::sync(Task task) {
    if (isCurrent()) {
        task();
        return;
    }
    detail::SyncWaiter waiter;
    impl_->postAt(monotonicNowNs(), waiter.wrap(std::move(task)), nullptr);
    waiter.wait();
}

bool ThreadQueue::isCurrent() const noexcept { return detail::isCurrentQueue(this); }

TimerHandle ThreadQueue::repeating(std::chrono::nanoseconds period, Task task) {
    return detail::startRepeating(
        period, std::move(task), systemHostClock(),
        [impl = impl_.get()](HostNanos dueNs, Task tick, std::shared_ptr<std::atomic<bool>> alive) {
            impl->postAt(dueNs, std::move(tick), std::move(alive));
        });
}

}  // namespace velvane::platform
