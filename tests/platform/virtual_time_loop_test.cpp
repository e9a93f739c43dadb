// What only the virtual-time loop promises: tasks run exactly at their due times, only when
// the clock gets there, and the loop can be driven step by step.

#include "platform/virtual_time_loop.h"

#include "platform/task_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr HostNanos kStart = 1'000'000'000;
constexpr HostNanos ms(std::uint64_t count) { return count * 1'000'000; }

class VirtualTimeLoopTest : public ::testing::Test {
protected:
    VirtualTimeLoop loop_{kStart};
    TaskQueue& queue_ = loop_.makeQueue("com.corvant.velvane.test.main");
    // (what, host time when it ran)
    std::vector<std::pair<std::string, HostNanos>> ran_;

    Task record(std::string what) {
        return [this, what = std::move(what)] { ran_.emplace_back(what, loop_.clock().nowNs()); };
    }
};

TEST_F(VirtualTimeLoopTest, TimersFireInDueOrderOnlyWhenDue) {
    queue_.postAfter(30ms, record("thirty"));
    queue_.postAfter(10ms, record("ten"));
    queue_.postAfter(20ms, record("twenty"));

    EXPECT_EQ(loop_.runDue(), 0u);
    EXPECT_EQ(loop_.advance(9ms), 0u);
    EXPECT_TRUE(ran_.empty());
    EXPECT_EQ(loop_.advance(1ms), 1u);
    EXPECT_EQ(loop_.advance(100ms), 2u);

    using Run = std::pair<std::string, HostNanos>;
    EXPECT_EQ(ran_, (std::vector<Run>{{"ten", kStart + ms(10)},
                                      {"twenty", kStart + ms(20)},
                                      {"thirty", kStart + ms(30)}}));
    EXPECT_EQ(loop_.clock().nowNs(), kStart + ms(110));
    EXPECT_EQ(loop_.pendingCount(), 0u);
}

TEST_F(VirtualTimeLoopTest, RunDueRunsWorkPostedForNowWithoutMovingTheClock) {
    queue_.post([this] {
        ran_.emplace_back("first", loop_.clock().nowNs());
        queue_.post(record("posted-now"));
        queue_.postAfter(1ns, record("posted-later"));
    });
    EXPECT_EQ(loop_.runDue(), 2u);
    EXPECT_EQ(loop_.clock().nowNs(), kStart);
    EXPECT_EQ(loop_.pendingCount(), 1u);
    ASSERT_EQ(ran_.size(), 2u);
    EXPECT_EQ(ran_[1].first, "posted-now");
}

TEST_F(VirtualTimeLoopTest, QueuesShareOneTimeline) {
    TaskQueue& other = loop_.makeQueue("com.corvant.velvane.test.other");
    std::vector<std::string> order;
    queue_.postAfter(20ms, [&] { order.push_back(std::string("main current=") + (queue_.isCurrent() ? "1" : "0")); });
    other.postAfter(10ms, [&] { order.push_back(std::string("other current=") + (other.isCurrent() ? "1" : "0")); });
    other.postAfter(20ms, [&] { order.push_back("other-late"); });
    loop_.advance(1s);
    // Due times decide across queues; the 20 ms tie goes to the task posted first.
    EXPECT_EQ(order, (std::vector<std::string>{"other current=1", "main current=1", "other-late"}));
}

TEST_F(VirtualTimeLoopTest, RepeatingTimerKeepsToItsGrid) {
    // Work posted by each tick must not push the next tick later.
    auto handle = queue_.repeating(20ms, [this] {
        ran_.emplace_back("tick", loop_.clock().nowNs());
        queue_.postAfter(7ms, [] {});
    });
    loop_.advance(1s);
    ASSERT_EQ(ran_.size(), 50u);
    for (std::size_t i = 0; i < ran_.size(); ++i) {
        EXPECT_EQ(ran_[i].second, kStart + ms(20) * (i + 1)) << "tick " << i;
    }
}

TEST_F(VirtualTimeLoopTest, LateRepeatingTimerSkipsMissedTicksInsteadOfBursting) {
    auto handle = queue_.repeating(20ms, record("tick"));
    loop_.clock().advance(65ms);  // the loop stalled: ticks at 20, 40 and 60 ms are late
    EXPECT_EQ(loop_.runDue(), 1u);
    loop_.advance(15ms);          // to 80 ms, the next tick of the original grid
    loop_.advance(20ms);          // to 100 ms
    using Run = std::pair<std::string, HostNanos>;
    EXPECT_EQ(ran_, (std::vector<Run>{{"tick", kStart + ms(65)},
                                      {"tick", kStart + ms(80)},
                                      {"tick", kStart + ms(100)}}));
}

TEST(NextTickTest, SchedulesFromTheIntendedTimeAndSkipsWholeMissedPeriods) {
    struct Case {
        HostNanos lastDue, now, expected;
    };
    const std::chrono::nanoseconds period = 20ms;
    const Case cases[] = {
        {ms(100), ms(100), ms(120)},  // on time
        {ms(100), ms(105), ms(120)},  // a little late: no drift
        {ms(100), ms(120), ms(120)},  // the next tick is due right now: keep it
        {ms(100), ms(121), ms(140)},  // one tick missed
        {ms(100), ms(199), ms(200)},  // several missed
        {ms(100), ms(200), ms(200)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::nextTickNs(c.lastDue, period, c.now), c.expected)
            << "last " << c.lastDue << " now " << c.now;
    }
}

// The schedule against a plainly sorted list: pushes and takes interleaved, many equal due
// times, two queues sharing it, takes of one queue from the middle. Each take must be the
// earliest due (ties: first posted) among what is due.
TEST(TaskScheduleTest, TakesInDueThenPostingOrderThroughInterleavedPushesAndTakes) {
    struct Pending {
        HostNanos due;
        int id;
        const TaskQueue* queue;
    };
    VirtualTimeLoop loop(kStart);
    const TaskQueue* queues[] = {&loop.makeQueue("a"), &loop.makeQueue("b")};
    detail::TaskSchedule schedule;
    std::vector<Pending> reference;  // in posting order
    int ran = -1;
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const auto expectedTake = [&](const TaskQueue* only, HostNanos limit) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const auto& p = reference[i];
            if (p.due > limit || (only && p.queue != only)) continue;
            if (!best || p.due < reference[*best].due) best = i;  // equal due: the earlier posted stays
        }
        return best;
    };
    for (int step = 0, id = 0; step < 2000; ++step) {
        const auto roll = next() % 10;
        if (roll < 5 || reference.empty()) {
            // Due times on a coarse grid, so that ties are frequent.
            const HostNanos due = ms(next() % 8);
            const auto* queue = queues[next() % 2];
            schedule.push(detail::ScheduledTask{due, [&ran, id] { ran = id; }, nullptr, queue});
            reference.push_back({due, id++, queue});
            continue;
        }
        const HostNanos limit = ms(next() % 8);
        const TaskQueue* only = roll < 8 ? nullptr : queues[next() % 2];
        const auto expected = expectedTake(only, limit);
        auto taken = only ? schedule.popDueFor(only, limit) : schedule.popDue(limit);
        ASSERT_EQ(taken.has_value(), expected.has_value()) << "step " << step;
        if (!taken) continue;
        taken->task();
        ASSERT_EQ(ran, reference[*expected].id) << "step " << step;
        EXPECT_EQ(taken->dueNs, reference[*expected].due);
        reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(*expected));
        ASSERT_EQ(schedule.liveCount(), reference.size());
    }
    // What is left comes out whole, in order.
    auto rest = schedule.takeAll();
    std::stable_sort(reference.begin(), reference.end(), [](const Pending& a, const Pending& b) { return a.due < b.due; });
    ASSERT_EQ(rest.size(), reference.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        rest[i].task();
        EXPECT_EQ(ran, reference[i].id);
    }
    EXPECT_FALSE(schedule.nextDueNs());
}

TEST_F(VirtualTimeLoopTest, RunUntilStopsAtTheTaskThatMadeThePredicateHold) {
    bool done = false;
    queue_.postAfter(10ms, record("before"));
    queue_.postAfter(25ms, [&] { done = true; });
    queue_.postAfter(40ms, record("after"));
    EXPECT_TRUE(loop_.runUntil([&] { return done; }));
    EXPECT_EQ(loop_.clock().nowNs(), kStart + ms(25));
    EXPECT_EQ(ran_.size(), 1u);
    EXPECT_EQ(loop_.pendingCount(), 1u);
    // Already holding: nothing runs, time stands still.
    EXPECT_TRUE(loop_.runUntil([&] { return done; }));
    EXPECT_EQ(loop_.clock().nowNs(), kStart + ms(25));
}

TEST_F(VirtualTimeLoopTest, RunUntilGivesUpAfterTheLimit) {
    queue_.postAfter(10ms, record("inside"));
    queue_.postAfter(500ms, record("beyond"));
    EXPECT_FALSE(loop_.runUntil([] { return false; }, 100ms));
    EXPECT_EQ(loop_.clock().nowNs(), kStart + ms(100));
    ASSERT_EQ(ran_.size(), 1u);
    EXPECT_EQ(ran_[0].first, "inside");
    EXPECT_EQ(loop_.pendingCount(), 1u);
}

TEST_F(VirtualTimeLoopTest, CancelledTimerLeavesNothingPending) {
    auto handle = queue_.repeating(1s, record("tick"));
    EXPECT_EQ(loop_.pendingCount(), 1u);
    handle.cancel();
    EXPECT_EQ(loop_.pendingCount(), 0u);
    EXPECT_EQ(loop_.advance(10s), 0u);
    EXPECT_TRUE(ran_.empty());
}

TEST_F(VirtualTimeLoopTest, WorkFromOtherThreadsRunsOnTheDrivingThread) {
    std::atomic<bool> syncReturned{false};
    std::thread::id ranOn;
    std::thread poster([&] {
        queue_.post([&] { ranOn = std::this_thread::get_id(); });
        queue_.sync([] {});  // waits until the driving thread runs it
        syncReturned = true;
    });
    std::size_t ran = 0;
    while (ran < 2 && loop_.waitForDueTask(20s)) ran += loop_.runDue();
    poster.join();
    EXPECT_EQ(ran, 2u);
    EXPECT_TRUE(syncReturned.load());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(VirtualTimeLoopLifetime, DestroyingTheLoopReleasesAWaitingSync) {
    auto loop = std::make_unique<VirtualTimeLoop>();
    TaskQueue& queue = loop->makeQueue("com.corvant.velvane.test.gone");
    std::atomic<bool> ran{false};
    std::thread waiter([&] { queue.sync([&] { ran = true; }); });
    ASSERT_TRUE(loop->waitForDueTask(20s));
    loop.reset();  // drops the task unrun
    waiter.join();
    EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace velvane::platform
