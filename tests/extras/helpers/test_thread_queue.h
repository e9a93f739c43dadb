#pragma once
// The owning queue of an extras engine under a single-threaded test: the test's own thread.
// The extras engines run every call on their owning queue (RUN_ON); one made with this queue
// is called straight from the test, and a call from any other thread stops the program as it
// would in the application. Nothing is ever posted to it.
//
//   CrowdQueueEngine engine{testing::testThreadQueue()};

#include "platform/task_queue.h"

#include <cstdlib>
#include <string>
#include <thread>

namespace velvane::extras::testing {

class TestThreadQueue final : public platform::TaskQueue {
public:
    [[nodiscard]] const std::string& label() const noexcept override { return label_; }
    void post(platform::Task) override { std::abort(); }
    void postAfter(std::chrono::nanoseconds, platform::Task) override { std::abort(); }
    void sync(platform::Task task) override {
        if (!isCurrent()) std::abort();
        task();
    }
    [[nodiscard]] bool isCurrent() const noexcept override { return std::this_thread::get_id() == thread_; }
    [[nodiscard]] platform::TimerHandle repeating(std::chrono::nanoseconds, platform::Task) override { std::abort(); }

private:
    const std::string label_ = "com.corvant.velvane.test.thread";
    const std::thread::id thread_ = std::this_thread::get_id();
};

// The calling test thread's queue.
inline TestThreadQueue& testThreadQueue() {
    thread_local TestThreadQueue queue;
    return queue;
}

}  // namespace velvane::extras::testing
