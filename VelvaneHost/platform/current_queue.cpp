/*
 * Keeps a per-thread mark of the queue whose task is running, and ends the process on a broken
 * invariant. Each scope saves the mark it finds and puts it back, so nested scopes must end in
 * reverse order.
 */
#include "platform/current_queue.h"

#include <cstdio>
#include <cstdlib>

namespace velvane::platform::detail {

namespace {
thread_local const TaskQueue* tCurrentQueue = nullptr;
}  // namespace

CurrentQueueScope::CurrentQueueScope(const TaskQueue* queue) noexcept : previous_(tCurrentQueue) {
    tCurrentQueue = queue;
}

CurrentQueueScope::~CurrentQueueScope() { tCurrentQueue = previous_; }

bool isCurrentQueue(const TaskQueue* queue) noexcept {
    // The mark is null outside any scope, so without the first test a null queue would count as
    // current there.
    return queue != nullptr && tCurrentQueue == queue;
}

void fatal(const char* what) noexcept {
    std::fprintf(stderr, "Velvane fatal: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace velvane::platform::detail
