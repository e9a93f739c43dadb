// The TaskQueue conformance cases. Each test binary that compiles this file instantiates
// TaskQueueConformance with the drivers of the implementations it has (see
// task_queue_conformance.h).

#include "platform/helpers/task_queue_conformance.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace velvane::platform::testing {

using namespace std::chrono_literals;

TEST_P(TaskQueueConformance, RunsPostedTasksOneAtATimeInPostOrder) {
    TaskQueue& queue = driver_->makeQueue("com.corvant.velvane.test.serial");
    // Shared with the tasks: the last one still clears `running` after its entry is in the
    // journal, which may be after this case has returned.
    struct Overlaps {
        std::atomic<bool> running{false};
        std::atomic<int> count{0};
    };
    const auto overlaps = std::make_shared<Overlaps>();
    constexpr int kTasks = 200;
    for (int i = 0; i < kTasks; ++i) {
        queue.post([this, overlaps, i] {
            if (overlaps->running.exchange(true)) ++overlaps->count;
            journal_.add(std::to_string(i));
            overlaps->running.store(false);
        });
    }
    ASSERT_TRUE(waitForCount(kTasks));
    Journal::Entries expected;
    for (int i = 0; i < kTasks; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(journal_.entries(), expected);
    EXPECT_EQ(overlaps->count.load(), 0);
}

TEST_P(TaskQueueConformance, DelayedTasksRunByDueTimeTiesInPostOrder) {
    TaskQueue& queue = driver_->makeQueue("com.corvant.velvane.test.delayed");
    const auto unit = driver_->unit();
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
    TaskQueue& queue = driver_->makeQueue("com.corvant.velvane.test.nested");
    queue.post([&] {
        queue.post([&] {
            journal_.add("a");
            queue.post([&] { journal_.add("c"); });
            queue.postAfter(driver_->unit(), [&] { journal_.add("d"); });
        });
        queue.post([&] { journal_.add("b"); });
    });
    ASSERT_TRUE(waitForCount(4));
    EXPECT_EQ(journal_.entries(), (Journal::Entries{"a", "b", "c", "d"}));
}

TEST_P(TaskQueueConformance, RepeatingTimerCancelledFromItsOwnTaskNeverRunsAgain) {
    TaskQueue& queue = driver_->makeQueue("com.corvant.velvane.test.timer");
    const auto period = driver_->unit();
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
    TaskQueue& queue = driver_->makeQueue("com.corvant.velvane.test.timer2");
    const auto period = driver_->unit();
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
    TaskQueue& queue = driver_->makeQueue("com.corvant.velvane.test.sync");
    queue.post([&] {
        journal_.add("outer-begin");
        queue.sync([&] { journal_.add(queue.isCurrent() ? "inner-on-queue" : "inner-off-queue"); });
        journal_.add("outer-end");
    });
    ASSERT_TRUE(waitForCount(3));
    EXPECT_EQ(journal_.entries(), (Journal::Entries{"outer-begin", "inner-on-queue", "outer-end"}));
}

TEST_P(TaskQueueConformance, SyncFromOutsideReturnsAfterTheTaskRanOnTheQueue) {
    TaskQueue& queue = driver_->makeQueue("com.corvant.velvane.test.sync2");
    int value = 0;  // written on the queue, read here after sync: sync orders the two
    bool onQueue = false;
    queue.sync([&] {
        value = 42;
        onQueue = queue.isCurrent();
    });
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(onQueue);
}

TEST_P(TaskQueueConformance, SyncRunsAfterTheTasksAlreadyPostedToItsQueue) {
    TaskQueue& queue = driver_->makeQueue("com.corvant.velvane.test.syncorder");
    TaskQueue& other = driver_->makeQueue("com.corvant.velvane.test.syncother");
    queue.post([&] { journal_.add("posted-1"); });
    queue.post([&] { journal_.add("posted-2"); });
    // Not due during the case (a real clock has ample slack): sync neither waits for it nor
    // moves time on to run it.
    queue.postAfter(100 * driver_->unit(), [&] { journal_.add("delayed"); });
    // From the test's thread. A whole-thread queue is current here and would run the task
    // inline, so there the caller is another thread, as it would be in the application.
    if (driver_->currentOnTheWholeThread()) {
        std::thread caller([&] { queue.sync([&] { journal_.add("synced"); }); });
        const bool synced = waitForEntry("synced");
        caller.join();
        ASSERT_TRUE(synced);
    } else {
        queue.sync([&] { journal_.add("synced"); });
    }
    EXPECT_EQ(journal_.entries(), (Journal::Entries{"posted-1", "posted-2", "synced"}));

    // From a task of another queue, with a task posted just before the call.
    other.post([&] {
        queue.post([&] { journal_.add("posted-3"); });
        queue.sync([&] { journal_.add("synced-from-task"); });
        journal_.add("back");
    });
    ASSERT_TRUE(waitForCount(6));
    const Journal::Entries fromTask =
        driver_->currentOnTheWholeThread()
            ? Journal::Entries{"synced-from-task", "back", "posted-3"}  // runs inline there
            : Journal::Entries{"posted-3", "synced-from-task", "back"};
    const auto entries = journal_.entries();
    EXPECT_EQ(Journal::Entries(entries.begin() + 3, entries.end()), fromTask);
}

TEST_P(TaskQueueConformance, SyncOntoAnotherQueueFromATask) {
    TaskQueue& first = driver_->makeQueue("com.corvant.velvane.test.first");
    TaskQueue& second = driver_->makeQueue("com.corvant.velvane.test.second");
    first.post([&] {
        second.sync([&] {
            journal_.add(std::string("second=") + (second.isCurrent() ? "1" : "0") +
                         " first=" + (first.isCurrent() ? "1" : "0"));
        });
        journal_.add(std::string("back first=") + (first.isCurrent() ? "1" : "0"));
    });
    ASSERT_TRUE(waitForCount(2));
    // On a whole-thread queue the first queue stays current while the second one runs.
    const Journal::Entries expected = driver_->currentOnTheWholeThread()
                                          ? Journal::Entries{"second=1 first=1", "back first=1"}
                                          : Journal::Entries{"second=1 first=0", "back first=1"};
    EXPECT_EQ(journal_.entries(), expected);
}

TEST_P(TaskQueueConformance, IsCurrentOnlyInsideItsOwnTasks) {
    // Whole-thread queues are current on the test's thread throughout: each task still sees
    // its own queue as current, and the other expectations flip to true.
    const bool outside = driver_->currentOnTheWholeThread();
    TaskQueue& first = driver_->makeQueue("com.corvant.velvane.test.first");
    TaskQueue& second = driver_->makeQueue("com.corvant.velvane.test.second");
    EXPECT_EQ(first.isCurrent(), outside);
    EXPECT_EQ(second.isCurrent(), outside);
    first.post([&] {
        journal_.add(std::string(first.isCurrent() ? "1" : "0") + (second.isCurrent() ? "1" : "0"));
    });
    second.postAfter(driver_->unit(), [&] {
        journal_.add(std::string(first.isCurrent() ? "1" : "0") + (second.isCurrent() ? "1" : "0"));
    });
    ASSERT_TRUE(waitForCount(2));
    const Journal::Entries expected =
        outside ? Journal::Entries{"11", "11"} : Journal::Entries{"10", "01"};
    EXPECT_EQ(journal_.entries(), expected);
    EXPECT_EQ(first.isCurrent(), outside);
    EXPECT_EQ(first.label(), "com.corvant.velvane.test.first");
}

TEST_P(TaskQueueConformance, JobsOfAGoneOwnerDoNothing) {
    struct Owner {
        explicit Owner(Journal* j) : journal(j) {}
        Journal* journal;
        SafetyFlag flag;
    };
    TaskQueue& queue = driver_->makeQueue("com.corvant.velvane.test.safety");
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

}  // namespace velvane::platform::testing
