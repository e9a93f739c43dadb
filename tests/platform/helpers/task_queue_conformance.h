#pragma once
// The TaskQueue conformance suite, shared by every implementation: the cases live in
// task_queue_conformance.cpp, and each test binary that links it instantiates them once per
// implementation with a QueueDriver:
//
//   INSTANTIATE_TEST_SUITE_P(Queues, TaskQueueConformance,
//                            ::testing::Values(QueueDriverKind{"Thread", makeThreadDriver}),
//                            QueueDriverKind::name);
//
// One suite for every implementation keeps the loop used by tests from drifting from
// production.

#include "platform/helpers/journal.h"
#include "platform/task_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace velvane::platform::testing {

// Makes queues of one implementation and runs them. Made and used on the test's thread.
class QueueDriver {
public:
    virtual ~QueueDriver() = default;

    // A new queue, owned by the driver until the driver goes.
    virtual TaskQueue& makeQueue(const std::string& label) = 0;

    // Lets the queues run until predicate holds over the journal: by waiting on the real clock,
    // pumping an event loop or advancing virtual time. The bound (seconds of real time, or an
    // hour of virtual time) only keeps a broken queue from hanging the run. Returns whether the
    // predicate held.
    virtual bool waitUntil(const Journal& journal,
                           const std::function<bool(const Journal::Entries&)>& predicate) = 0;

    // The step between delays in ordering cases: far above the time taken to post a few
    // tasks, so the real clock cannot reorder them.
    [[nodiscard]] virtual std::chrono::nanoseconds unit() const = 0;

    // True when isCurrent() answers for a whole thread rather than for the queue's own tasks:
    // a queue that is the application's main thread is current anywhere on that thread, inside
    // its tasks or not, and so is every other queue made on it.
    [[nodiscard]] virtual bool currentOnTheWholeThread() const { return false; }
};

struct QueueDriverKind {
    const char* label;
    std::function<std::unique_ptr<QueueDriver>()> make;

    // Names each instantiation after its driver.
    static std::string name(const ::testing::TestParamInfo<QueueDriverKind>& info) {
        return info.param.label;
    }
};

inline std::ostream& operator<<(std::ostream& out, const QueueDriverKind& kind) {
    return out << kind.label;
}

class TaskQueueConformance : public ::testing::TestWithParam<QueueDriverKind> {
protected:
    void SetUp() override { driver_ = GetParam().make(); }
    void TearDown() override { driver_.reset(); }  // stops the queues before the journal goes

    bool waitForCount(std::size_t count) {
        return driver_->waitUntil(journal_, [count](const auto& e) { return e.size() >= count; });
    }
    bool waitForEntry(const std::string& entry) {
        return driver_->waitUntil(journal_, [&](const auto& entries) {
            for (const auto& e : entries) {
                if (e == entry) return true;
            }
            return false;
        });
    }

    Journal journal_;
    std::unique_ptr<QueueDriver> driver_;
};

}  // namespace velvane::platform::testing
