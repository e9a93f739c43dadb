// The TaskQueue conformance suite on a real ThreadQueue and on a queue of a VirtualTimeLoop,
// so the loop used by engine tests cannot drift from production.

#include "platform/helpers/task_queue_conformance.h"
#include "platform/thread_queue.h"
#include "platform/virtual_time_loop.h"

#include <memory>
#include <string>
#include <vector>

namespace velvane::platform::testing {
namespace {

using namespace std::chrono_literals;

// Runs the suite in real time: its queues have threads of their own, so waiting blocks on the
// journal until the predicate holds or the journal gives up.
class ThreadDriver final : public QueueDriver {
public:
    TaskQueue& makeQueue(const std::string& label) override {
        // Each queue sits behind a unique_ptr, so references handed out earlier stay valid when
        // the vector grows.
        queues_.push_back(std::make_unique<ThreadQueue>(label, QueuePriority::userInitiated));
        return *queues_.back();
    }
    bool waitUntil(const Journal& journal,
                   const std::function<bool(const Journal::Entries&)>& predicate) override {
        return journal.waitFor(predicate);
    }
    [[nodiscard]] std::chrono::nanoseconds unit() const override { return 40ms; }

private:
    std::vector<std::unique_ptr<ThreadQueue>> queues_;
};

class VirtualDriver final : public QueueDriver {
public:
    TaskQueue& makeQueue(const std::string& label) override { return loop_.makeQueue(label); }
    bool waitUntil(const Journal& journal,
                   const std::function<bool(const Journal::Entries&)>& predicate) override {
        // Nothing runs on another thread here: the calling thread drives the loop itself, and the
        // predicate looks at the journal's current entries whenever the loop asks. The hour is the
        // limit given to the loop.
        return loop_.runUntil([&] { return predicate(journal.entries()); }, 1h);
    }
    [[nodiscard]] std::chrono::nanoseconds unit() const override { return 10ms; }

private:
    VirtualTimeLoop loop_;
};

// The parameters carry factories instead of drivers, so a driver and its queues come into being
// only when a factory is called.
INSTANTIATE_TEST_SUITE_P(
    Queues, TaskQueueConformance,
    ::testing::Values(
        QueueDriverKind{"Thread", [] { return std::unique_ptr<QueueDriver>(new ThreadDriver); }},
        QueueDriverKind{"VirtualTime", [] { return std::unique_ptr<QueueDriver>(new VirtualDriver); }}),
    QueueDriverKind::name);

}  // namespace
}  // namespace velvane::platform::testing
