#pragma once
// Serial task queues: the system's unit of ownership. Each mutable object belongs to one queue,
// and other threads reach it by posting tasks there; timers are repeating tasks on a queue.
//
// A TaskQueue runs its tasks one at a time, in the order posted (delayed tasks in order of
// their due time, ties in posting order). Two implementations share one contract and one
// conformance test suite:
//   - ThreadQueue (thread_queue.h): a real thread per queue, for production;
//   - VirtualTimeLoop queues (virtual_time_loop.h): everything runs on the test thread in
//     virtual time, so timers and engines are tested deterministically, with no sleeps.
// The application's main thread is a TaskQueue too (Qt's event loop in app/).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/thread_annotations.h"

namespace velvane::platform {

using Task = std::function<void()>;

// Priority classes, highest first: what the queue's thread does for the user, mapped to
// scheduling by platform/thread_priority.h.
enum class QueuePriority { userInteractive, userInitiated, utility, background };

// Cancels a repeating timer (or delayed task) when cancel() is called or the handle is
// destroyed. Cancelling from any thread is safe; once cancel() returns the task will not
// start again (a run already in progress on another thread, or at its very start, finishes).
// The handle object itself is used from one thread at a time, like any other value.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<std::atomic<bool>> alive) : alive_(std::move(alive)) {}
    TimerHandle(TimerHandle&&) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept {
        if (this != &other) { cancel(); alive_ = std::move(other.alive_); }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    // Only the shared flag is written, so cancel() may race with active() on other threads.
    void cancel() noexcept { if (alive_) alive_->store(false); }
    [[nodiscard]] bool active() const noexcept { return alive_ && alive_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> alive_;
};

// A TaskQueue is a capability for the thread-safety analysis: fields owned by a queue are
// marked VELVANE_GUARDED_BY(queue) and methods that touch them begin with RUN_ON(queue)
// (platform/sequence_checker.h).
class VELVANE_CAPABILITY("queue") TaskQueue {
public:
    virtual ~TaskQueue() = default;

    // Reverse-DNS label, for example "com.corvant.velvane.host.audio".
    [[nodiscard]] virtual const std::string& label() const noexcept = 0;

    // Runs task later on this queue. Never runs it inline. Thread-safe.
    virtual void post(Task task) = 0;

    // Runs task on this queue once delay has passed on the queue's clock. Thread-safe.
    virtual void postAfter(std::chrono::nanoseconds delay, Task task) = 0;

    // Runs task on this queue and waits for it. When called on this queue, runs it inline
    // (never deadlocks on itself). Thread-safe.
    virtual void sync(Task task) = 0;

    // True while the calling thread is running a task of this queue.
    [[nodiscard]] virtual bool isCurrent() const noexcept = 0;

    // Runs task every period, first after one period. Each run is scheduled from the
    // intended time of the previous one, so the timer does not drift; a late run is not
    // followed by a burst of catch-up runs (missed ticks are skipped). Stops when the
    // returned handle is cancelled or destroyed. Thread-safe.
    [[nodiscard]] virtual TimerHandle repeating(std::chrono::nanoseconds period, Task task) = 0;
};

// Wraps a member job so that it does nothing once its owner is gone: posted jobs hold their
// owner weakly.
//   queue.post(weakly(shared_from_this(), [](Engine& e) { e.tick(); }));
template <class Owner, class Fn>
Task weakly(const std::shared_ptr<Owner>& owner, Fn fn) {
    return [weak = std::weak_ptr<Owner>(owner), fn = std::move(fn)]() mutable {
        if (auto strong = weak.lock()) fn(*strong);
    };
}

// For owners that are not held by shared_ptr: the owner keeps a SafetyFlag member and
// wraps its posted closures with flag.wrap(...). Destroying the flag (the owner) turns
// every wrapped closure into a no-op. The flag must be destroyed on the queue that runs
// the wrapped closures, or after that queue has stopped, for the guarantee to be exact.
class SafetyFlag {
public:
    SafetyFlag() : alive_(std::make_shared<std::atomic<bool>>(true)) {}
    ~SafetyFlag() { alive_->store(false); }
    SafetyFlag(const SafetyFlag&) = delete;
    SafetyFlag& operator=(const SafetyFlag&) = delete;

    template <class Fn>
    Task wrap(Fn fn) const {
        return [alive = alive_, fn = std::move(fn)]() mutable {
            if (alive->load()) fn();
        };
    }
    void invalidate() noexcept { alive_->store(false); }

private:
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace velvane::platform
