#pragma once
// The application's main thread as a TaskQueue: tasks run on the Qt event loop of the GUI
// thread, between the events that drive the windows.
//
// Owning thread: construct, use as a queue, and destroy on the thread that runs the Qt event
// loop (the GUI thread). post, postAfter, sync and repeating may be called from any thread
// while the object exists. Tasks not yet run when it is destroyed are dropped.
//
// sync() from another thread waits for the GUI thread to run the task: it must not be called
// while the GUI thread is blocked on the caller, nor after the event loop has stopped.

#include "platform/task_queue.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class QObject;

namespace velvane::app {

// The intended time of the run after one that was intended for `intended`: one period later,
// or, when that time has already passed at `now`, the first later tick of the same grid (the
// missed ticks are skipped, not run in a burst). `period` must be positive.
[[nodiscard]] std::chrono::steady_clock::time_point nextRepeatDue(
    std::chrono::steady_clock::time_point intended, std::chrono::nanoseconds period,
    std::chrono::steady_clock::time_point now) noexcept;

class QtMainThread final : public platform::TaskQueue {
public:
    // Binds to the calling thread, which must be the Qt GUI thread (a QCoreApplication must
    // exist). Timing uses std::chrono::steady_clock, which is CLOCK_MONOTONIC host time.
    explicit QtMainThread(std::string label = "com.corvant.velvane.main");
    ~QtMainThread() override;

    QtMainThread(const QtMainThread&) = delete;
    QtMainThread& operator=(const QtMainThread&) = delete;

    [[nodiscard]] const std::string& label() const noexcept override;
    void post(platform::Task task) override;
    // The delay counts from this call; the task runs at the first turn of the event loop at
    // or after that time (Qt's precise timer, whole milliseconds rounded up).
    void postAfter(std::chrono::nanoseconds delay, platform::Task task) override;
    void sync(platform::Task task) override;
    // True on the GUI thread: everything that runs there runs on this queue.
    [[nodiscard]] bool isCurrent() const noexcept override;
    [[nodiscard]] platform::TimerHandle repeating(std::chrono::nanoseconds period,
                                                  platform::Task task) override;

private:
    struct Timers;
    using Clock = std::chrono::steady_clock;

    void schedule(Clock::time_point due, std::chrono::nanoseconds period,
                  std::shared_ptr<std::atomic<bool>> alive, platform::Task task);

    std::string label_;
    // Lives on the GUI thread; queued calls to it are dropped once it is deleted.
    std::unique_ptr<QObject> context_;
    // Made in the constructor, then used on this queue only (every change is posted here).
    std::unique_ptr<Timers> timers_ VELVANE_PT_GUARDED_BY(this);
    // Orders delayed tasks that fall due at the same time by their call. Any thread.
    std::atomic<std::uint64_t> nextSequence_{0};
};

}  // namespace velvane::app
