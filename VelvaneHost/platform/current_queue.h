#pragma once
// Which TaskQueue the calling thread is running a task of, for isCurrent(). Internal to the
// platform queues; other code asks TaskQueue::isCurrent().

#include "platform/task_queue.h"

namespace velvane::platform::detail {

// Marks the calling thread as running a task of `queue` for the scope's life; nests
// (an inline sync onto another queue) and restores the previous queue on exit.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const TaskQueue* queue) noexcept;
    ~CurrentQueueScope();
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    const TaskQueue* previous_;
};

// True while the calling thread is inside a CurrentQueueScope for `queue`.
[[nodiscard]] bool isCurrentQueue(const TaskQueue* queue) noexcept;

// Stops the program with a message: for broken invariants (bugs), never for outside input.
[[noreturn]] void fatal(const char* what) noexcept;

}  // namespace velvane::platform::detail
