#pragma once
// Owning-queue checks. Every mutable object has one owning queue; a method that must run there
// begins with RUN_ON(queue), which stops the program with the queue's label when called from
// anywhere else, in every build (the check is one thread-local compare). Under clang it also
// tells the thread-safety analysis that fields VELVANE_GUARDED_BY(queue) may be used below it.
//
//   class Table {
//       platform::TaskQueue& queue_;
//       std::vector<Row> rows_ VELVANE_GUARDED_BY(queue_);
//   public:
//       void add(Row row) { RUN_ON(queue_); rows_.push_back(std::move(row)); }
//   };
//
// The argument is a TaskQueue reference (dereference a pointer: RUN_ON(*queue_)).

#include "platform/task_queue.h"
#include "platform/thread_annotations.h"

namespace velvane::platform {

namespace detail {
[[noreturn]] void failRunOn(const TaskQueue& queue, const char* file, int line) noexcept;
}

inline void checkRunOn(const TaskQueue& queue, const char* file, int line) noexcept
    VELVANE_ASSERT_CAPABILITY(queue) {
    if (!queue.isCurrent()) detail::failRunOn(queue, file, line);
}

}  // namespace velvane::platform

#define RUN_ON(queue) ::velvane::platform::checkRunOn((queue), __FILE__, __LINE__)
