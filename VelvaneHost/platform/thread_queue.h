#pragma once
// A TaskQueue backed by one dedicated thread, timed by the real host clock.

#include "platform/task_queue.h"

#include <memory>
#include <string>

namespace velvane::platform {

class ThreadQueue final : public TaskQueue {
public:
    // Starts the thread at once; the thread's name is the label's last component
    // (truncated to the kernel's 15 characters) and its scheduling follows priority.
    ThreadQueue(std::string label, QueuePriority priority);
    // Drops tasks not yet started, waits for the running one, joins the thread. Tasks
    // posted meanwhile are dropped, and a sync() waiting on another thread returns without
    // its task having run. Called from one of the queue's own tasks (the last reference to
    // its owner dropped there), it does not wait: the thread finishes that task and exits.
    // Priority is a nice value under SCHED_OTHER (platform/thread_priority.h).
    ~ThreadQueue() override;

    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    [[nodiscard]] const std::string& label() const noexcept override;
    void post(Task task) override;
    void postAfter(std::chrono::nanoseconds delay, Task task) override;
    void sync(Task task) override;
    [[nodiscard]] bool isCurrent() const noexcept override;
    [[nodiscard]] TimerHandle repeating(std::chrono::nanoseconds period, Task task) override;

    [[nodiscard]] QueuePriority priority() const noexcept;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace velvane::platform
