// One contract, two implementations: every case here runs on a real ThreadQueue and on a
// queue of a VirtualTimeLoop, so the loop used by engine tests cannot drift from production.

#include "platform/task_queue.h"
#include "platform/thread_queue.h"
#include "platform/virtual_time_loop.h"

#include "platform/helpers/journal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velvane::platform {
namespace {

using testing::Journal;
using namespace std::chrono_literals;

class QueueEnvironment {
public:
    virtual ~QueueEnvironment() = default;
    virtual TaskQueue& makeQueue(const std::string& label) = 0;
    // Lets the queues run until predicate holds over the journal.
    virtual bool waitUntil(const Journal& journal,
                           const std::function<bool(const Journal::Entries&)>& predicate) = 0;
    // The step between delays in ordering cases: far above the time taken to post a few
    // tasks, so the real clock cannot reorder them.
    [[nodiscard]] virtual std::chrono::nanoseconds unit() const = 0;
};

class ThreadEnvironment final : public QueueEnvironment {
public:
    TaskQueue& makeQueue(const std::string& label) override {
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

class VirtualEnvironment final : public QueueEnvironment {
public:
    TaskQueue& makeQueue(const std::string& label) override { return loop_.makeQueue(label); }
    bool waitUntil(const Journal& journal,
                   const std::function<bool(const Journal::Entries&)>& predicate) override {
        return loop_.runUntil([&] { return predicate(journal.entries()); }, 1h);
    }
    [[nodiscard]] std::chrono::nanoseconds unit() const override { return 10ms; }

private:
    VirtualTimeLoop loop_;
};

struct EnvironmentKind {
    const char* name;
    std::function<std::unique_ptr<QueueEnvironment>()> make;
};

std::ostream& operator<<(std::ostream& out, const EnvironmentKind& kind) { return out << kind.name; }

class TaskQueueConformance : public ::testing::TestWithParam<EnvironmentKind> {
protected:
    void SetUp() override { env_ = GetParam().make(); }
    void TearDown() override { env_.reset(); }  // stops the queues before the journal goes

    bool waitForCount(std::size_t count) {
        return env_->waitUntil(journal_, [count](const auto& e) { return e.size() >= count; });
    }
    bool waitForEntry(const std::string& entry) {
        return env_->waitUntil(journal_, [&](const auto& entries) {
            for (const auto& e : entries) {
                if (e == entry) return true;
            }
            return false;
        });
    }

    Journal journal_;
    std::unique_ptr<QueueEnvironment> env_;
};

TEST_P(TaskQueueConformance, RunsPostedTasksOneAtATimeInPostOrder) {
    TaskQueue& queue = env_->makeQueue("com.corvant.velvane.test.serial");
    std::atomic<bool> running{false};
    std::atomic<int> overlaps{0};
    constexpr int kTasks = 200;
    for (int i = 0; i < kTasks; ++i) {
        queue.post([&, i] {
            if (running.exchange(true)) ++overlaps;
            journal_.add(std::to_string(i));
            running.store(false);
        });
    }
    ASSERT_TRUE(waitForCount(kTasks));
    Journal::Entries expected;
    for (int i = 0; i < kTasks; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(journal_.entries(), expected);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_P(TaskQueueConformance, DelayedTasksRunByDueTimeTiesInPostOrder) {
    TaskQueue& queue = env_->makeQueue("com.corvant.velvane.test.delayed");
    const auto unit = env_->unit();
    // Posted from one task so every due time is taken within that task.
    queue.post([&] {
        queue.postAfter(3 * unit, [&] { journal_.add("three"); });
        queue.postAfter(1 * unit, [&] { journal_.add("one-a"); });
        queue.postAfter(2 * unit, [&] { journal_.add("two"); });
        queue.postAfter(1 * unit, [&] { journal_.add("one-b"); });
        queue.post([&] { journal_.add("now"); });
        queue.postAfter(0ns, [&] { journal_.add("zero"); });
        queue.postAfter(-unit, [&] { journal_.add("negative"); });
    });
    ASSERT_TRUE(waitForCount(7));
    EXPECT_EQ(journal_.entries(),
              (Journal::Entries{"now", "zero", "negative", "one-a", "one-b", "two", "three"}));
}

TEST_P(TaskQueueConformance, TasksPostedFromATaskRunAfterThoseAlreadyWaiting) {
    TaskQueue& queue = env_->makeQueue("com.corvant.velvane.test.nested");
    queue.post([&] {
        queue.post([&] {
            journal_.add("a");
            queue.post([&] { journal_.add("c"); });
            queue.postAfter(env_->unit(), [&] { journal_.add("d"); });
        });
        queue.post([&] { journal_.add("b"); });
    });
    ASSERT_TRUE(waitForCount(4));
    EXPECT_EQ(journal_.entries(), (Journal::Entries{"a", "b", "c", "d"}));
}

TEST_P(TaskQueueConformance, RepeatingTimerCancelledFromItsOwnTaskNeverRunsAgain) {
    TaskQueue& queue = env_->makeQueue("com.corvant.velvane.test.timer");
    const auto period = env_->unit();
    auto handle = std::make_shared<TimerHandle>();
    std::atomic<int> ticks{0};
    std::atomic<int> offQueue{0};
    queue.sync([&] {
        *handle = queue.repeating(period, [&, handle, period] {
            if (!queue.isCurrent()) ++offQueue;
            if (++ticks == 3) {
                handle->cancel();
                // Due after the timer's next intended tick: had the timer not stopped, that
                // tick would run before this marker.
                queue.postAfter(3 * period, [&] { journal_.add("marker"); });
            }
        });
        EXPECT_TRUE(handle->active());
    });
    ASSERT_TRUE(waitForEntry("marker"));
    EXPECT_EQ(ticks.load(), 3);
    EXPECT_EQ(offQueue.load(), 0);
    EXPECT_FALSE(handle->active());
}

TEST_P(TaskQueueConformance, DestroyingTheTimerHandleStopsTheTimer) {
    TaskQueue& queue = env_->makeQueue("com.corvant.velvane.test.timer2");
    const auto period = env_->unit();
    std::atomic<int> ticks{0};
    auto handle = std::make_unique<TimerHandle>(queue.repeating(period, [&] {
        ++ticks;
        journal_.add("tick");
    }));
    ASSERT_TRUE(waitForCount(2));
    handle.reset();
    const int atCancel = ticks.load();
    queue.postAfter(3 * period, [&] { journal_.add("marker"); });
    ASSERT_TRUE(waitForEntry("marker"));
    // A tick already under way when the handle went may still finish; none starts after.
    EXPECT_LE(ticks.load(), atCancel + 1);
}

TEST_P(TaskQueueConformance, SyncOnItsOwnQueueRunsInline) {
    TaskQueue& queue = env_->makeQueue("com.corvant.velvane.test.sync");
    queue.post([&] {
        journal_.add("outer-begin");
        queue.sync([&] { journal_.add(queue.isCurrent() ? "inner-on-queue" : "inner-off-queue"); });
        journal_.add("outer-end");
    });
    ASSERT_TRUE(waitForCount(3));
    EXPECT_EQ(journal_.entries(), (Journal::Entries{"outer-begin", "inner-on-queue", "outer-end"}));
}

TEST_P(TaskQueueConformance, SyncFromOutsideReturnsAfterTheTaskRanOnTheQueue) {
    TaskQueue& queue = env_->makeQueue("com.corvant.velvane.test.sync2");
    int value = 0;  // written on the queue, read here after sync: sync orders the two
    bool onQueue = false;
    queue.sync([&] {
        value = 42;
        onQueue = queue.isCurrent();
    });
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(onQueue);
}

TEST_P(TaskQueueConformance, SyncOntoAnotherQueueFromATask) {
    TaskQueue& first = env_->makeQueue("com.corvant.velvane.test.first");
    TaskQueue& second = env_->makeQueue("com.corvant.velvane.test.second");
    first.post([&] {
        second.sync([&] {
            journal_.add(std::string("second=") + (second.isCurrent() ? "1" : "0") +
                         " first=" + (first.isCurrent() ? "1" : "0"));
        });
        journal_.add(std::string("back first=") + (first.isCurrent() ? "1" : "0"));
    });
    ASSERT_TRUE(waitForCount(2));
    EXPECT_EQ(journal_.entries(), (Journal::Entries{"second=1 first=0", "back first=1"}));
}

TEST_P(TaskQueueConformance, IsCurrentOnlyInsideItsOwnTasks) {
    TaskQueue& first = env_->makeQueue("com.corvant.velvane.test.first");
    TaskQueue& second = env_->makeQueue("com.corvant.velvane.test.second");
    EXPECT_FALSE(first.isCurrent());
    EXPECT_FALSE(second.isCurrent());
    first.post([&] {
        journal_.add(std::string(first.isCurrent() ? "1" : "0") + (second.isCurrent() ? "1" : "0"));
    });
    second.postAfter(env_->unit(), [&] {
        journal_.add(std::string(first.isCurrent() ? "1" : "0") + (second.isCurrent() ? "1" : "0"));
    });
    ASSERT_TRUE(waitForCount(2));
    EXPECT_EQ(journal_.entries(), (Journal::Entries{"10", "01"}));
    EXPECT_FALSE(first.isCurrent());
    EXPECT_EQ(first.label(), "com.corvant.velvane.test.first");
}

TEST_P(TaskQueueConformance, JobsOfAGoneOwnerDoNothing) {
    struct Owner {
        explicit Owner(Journal* j) : journal(j) {}
        Journal* journal;
        SafetyFlag flag;
    };
    TaskQueue& queue = env_->makeQueue("com.corvant.velvane.test.safety");
    queue.post([&] {
        auto shared = std::make_shared<Owner>(&journal_);
        queue.post(weakly(shared, [](Owner& o) { o.journal->add("weak-after-reset"); }));
        auto kept = std::make_shared<Owner>(&journal_);
        queue.post(weakly(kept, [](Owner& o) { o.journal->add("weak-alive"); }));
        queue.post([kept] {});  // keeps `kept` alive past the job above
        shared.reset();

        auto flagged = std::make_unique<Owner>(&journal_);
        queue.post(flagged->flag.wrap([&] { journal_.add("flag-after-destroy"); }));
        flagged.reset();
        Owner invalidated(&journal_);
        Task job = invalidated.flag.wrap([&] { journal_.add("flag-after-invalidate"); });
        invalidated.flag.invalidate();
        queue.post(std::move(job));
        queue.post([&] { journal_.add("end"); });
    });
    ASSERT_TRUE(waitForEntry("end"));
    EXPECT_EQ(journal_.entries(), (Journal::Entries{"weak-alive", "end"}));
}

INSTANTIATE_TEST_SUITE_P(
    Queues, TaskQueueConformance,
    ::testing::Values(
        EnvironmentKind{"Thread", [] { return std::unique_ptr<QueueEnvironment>(new ThreadEnvironment); }},
        EnvironmentKind{"VirtualTime",
                        [] { return std::unique_ptr<QueueEnvironment>(new VirtualEnvironment); }}),
    [](const ::testing::TestParamInfo<EnvironmentKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvane::platform
