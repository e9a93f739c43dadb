// The Qt main thread as a TaskQueue, beyond the shared conformance suite
// (app_qt_main_thread_conformance_test): posts and syncs from worker threads, sync ahead of
// queued tasks on the GUI thread, delays and periods measured on the real clock, and teardown.
// Each case runs the Qt event loop until the expected tasks have run; nothing asserts how
// long anything took, only that nothing ran early or after it was cancelled.

#include "app/shell/qt_main_thread.h"
#include "platform/helpers/hang_bound.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using velvane::app::QtMainThread;
using velvane::app::nextRepeatDue;
using Clock = std::chrono::steady_clock;

// Runs the queue's tasks on the test's own thread: nothing posted can run until a QTRY_ macro
// spins the event loop, so the code before it can check that a task is still waiting. Tasks
// capture the case's locals by reference and record what they saw, and the checks follow back in
// the case, because a failed QVERIFY inside a lambda would only leave the lambda. Worker threads
// are joined before their locals go. The metatype declaration lets nanoseconds serve as a QTest
// data column.
Q_DECLARE_METATYPE(std::chrono::nanoseconds)

class QtMainThreadTest : public QObject {
    Q_OBJECT

private slots:
    void postRunsLaterInCallOrderOnTheMainThread() {
        QtMainThread queue;
        std::vector<int> ran;
        bool allCurrent = true;
        for (int i = 0; i < 5; ++i) {
            // i is copied, as the loop is over by the time the task runs.
            queue.post([&, i] {
                allCurrent = allCurrent && queue.isCurrent();
                ran.push_back(i);
            });
        }
        QVERIFY2(ran.empty(), "post must never run a task inline");
        QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 5u, velvane::testing::kHangBoundMs);
        QCOMPARE(ran, (std::vector<int>{0, 1, 2, 3, 4}));
        QVERIFY(allCurrent);
    }

    void postsFromWorkerThreadsKeepEachThreadsOrder() {
        QtMainThread queue;
        constexpr int kThreads = 4;
        constexpr int kPerThread = 200;
        // One list for each worker, sized up front. Tasks only append to their own list, and on
        // the main thread, so no lock is needed.
        std::vector<std::vector<int>> seen(kThreads);
        std::atomic<int> offMain{0};
        std::atomic<int> done{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    queue.post([&, t, i] {
                        if (!queue.isCurrent()) ++offMain;
                        seen[t].push_back(i);  // main thread only
                        ++done;
                    });
                }
            });
        }
        // Joining before the event loop has run works only because post does not wait for the main
        // thread. All 800 tasks are queued by then.
        for (auto& worker : workers) worker.join();
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), kThreads * kPerThread, velvane::testing::kHangBoundMs);
        QCOMPARE(offMain.load(), 0);
        for (const auto& list : seen) {
            QCOMPARE(int(list.size()), kPerThread);
            // Order is checked within one worker's list only; how the workers interleave is left
            // open.
            QVERIFY(std::is_sorted(list.begin(), list.end()));
        }
    }

    void delayedTasksRunByDueTimeAndNeverEarly() {
        QtMainThread queue;
        struct Run { char name; Clock::time_point called; std::chrono::nanoseconds delay; Clock::time_point ran; };
        std::vector<Run> runs;
        auto add = [&](char name, std::chrono::nanoseconds delay) {
            // Read before postAfter, so the queue's own start cannot be earlier and the check for
            // early runs cannot fail by a measuring error.
            const auto called = Clock::now();
            queue.postAfter(delay, [&runs, name, called, delay] {
                runs.push_back({name, called, delay, Clock::now()});
            });
        };
        // Added out of due order on purpose. Sorted by delay, with ties in call order, they give a
        // and z (0), b and c (10), d (25), e (40).
        add('e', 40ms);
        add('b', 10ms);
        add('c', 10ms);  // same delay, called later: after b
        add('a', 0ms);
        add('d', 25ms);
        add('z', -5ms);  // a negative delay is no delay; called after a
        QTRY_COMPARE_WITH_TIMEOUT(runs.size(), 6u, velvane::testing::kHangBoundMs);
        std::string order;
        for (const Run& run : runs) {
            order += run.name;
            // Clamped at zero, so z must not run before its call, instead of being allowed 5 ms
            // before it.
            QVERIFY2(run.ran >= run.called + std::max(run.delay, 0ns), "a delayed task ran early");
        }
        QCOMPARE(order, std::string("azbcde"));
    }

    void delayedTaskFromAWorkerThreadRunsOnTheMainThread() {
        QtMainThread queue;
        std::atomic<bool> ranOnMain{false};
        std::atomic<bool> ran{false};
        // A plain value although two threads use it: the worker writes it and is joined before the
        // main thread reads it.
        Clock::time_point called;
        Clock::time_point at;
        std::thread worker([&] {
            called = Clock::now();
            queue.postAfter(15ms, [&] {
                at = Clock::now();
                ranOnMain = queue.isCurrent();
                ran = true;
            });
        });
        worker.join();
        QTRY_VERIFY_WITH_TIMEOUT(ran.load(), velvane::testing::kHangBoundMs);
        QVERIFY(ranOnMain.load());
        QVERIFY(at >= called + 15ms);
    }

    void syncOnTheMainThreadRunsInlineAheadOfQueuedTasks() {
        QtMainThread queue;
        std::vector<char> ran;
        queue.post([&] { ran.push_back('p'); });
        // p was queued first but needs the event loop, while sync runs s before returning. The
        // later wait shows that p was overtaken, not lost.
        queue.sync([&] { ran.push_back('s'); });
        QCOMPARE(ran, std::vector<char>{'s'});
        QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 2u, velvane::testing::kHangBoundMs);
    }

    void syncFromAWorkerWaitsForTheMainThreadToRunIt() {
        QtMainThread queue;
        int value = 0;  // written on the main thread, read by the worker after sync returns
        std::atomic<bool> sawValue{false};
        std::atomic<bool> ranOnMain{false};
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            queue.sync([&] {
                ranOnMain = queue.isCurrent();
                value = 42;
            });
            sawValue = value == 42;
            finished = true;
        });
        // The loop has to run before the join: the worker is blocked in sync until the main thread
        // runs its task, so joining first would deadlock.
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), velvane::testing::kHangBoundMs);
        worker.join();
        QVERIFY(ranOnMain.load());
        QVERIFY(sawValue.load());
    }

    void isCurrentIsFalseOnOtherThreads() {
        QtMainThread queue;
        QVERIFY(queue.isCurrent());
        // Starts as true, so the check passes only if the other thread really stored false.
        bool other = true;
        std::thread([&] { other = queue.isCurrent(); }).join();
        QVERIFY(!other);
        QCOMPARE(queue.label(), std::string("com.corvant.velvane.main"));
        QCOMPARE(QtMainThread("com.corvant.velvane.test").label(), std::string("com.corvant.velvane.test"));
    }

    void repeatingRunsFirstAfterOnePeriodUntilCancelled() {
        QtMainThread queue;
        int runs = 0;
        Clock::time_point firstRun{};
        // Taken before the timer is created, so the first run can be held to a full period after
        // it.
        const auto started = Clock::now();
        auto handle = queue.repeating(5ms, [&] {
            if (runs == 0) firstRun = Clock::now();
            ++runs;
        });
        QVERIFY(handle.active());
        QVERIFY2(runs == 0, "a repeating timer first runs after one period");
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 3, velvane::testing::kHangBoundMs);
        QVERIFY(firstRun >= started + 5ms);
        handle.cancel();
        QVERIFY(!handle.active());
        // Ticks run on this same thread, so none can slip in between cancel and this copy.
        const int atCancel = runs;
        // Waits on a plain Qt timer: nothing scheduled on the queue may tidy the cancelled
        // timer away before it falls due.
        bool marker = false;
        // 30 ms covers six periods of 5 ms, enough for a timer that was still alive to run again.
        QTimer::singleShot(30ms, [&] { marker = true; });
        QTRY_VERIFY_WITH_TIMEOUT(marker, velvane::testing::kHangBoundMs);
        QCOMPARE(runs, atCancel);
    }

    void repeatingStopsWhenItsHandleIsDestroyedOrCancelledElsewhere() {
        QtMainThread queue;
        int byDestruction = 0;
        int byWorker = 0;
        int bySelf = 0;
        // Held in an optional so that reset can destroy the handle at a chosen moment.
        std::optional<velvane::platform::TimerHandle> scoped;
        scoped.emplace(queue.repeating(2ms, [&] { ++byDestruction; }));
        auto cancelledByWorker = queue.repeating(2ms, [&] { ++byWorker; });
        // Declared before it is assigned so that the task can refer to it. The task first runs
        // from the event loop, when the assignment is long done.
        velvane::platform::TimerHandle self;
        self = queue.repeating(2ms, [&] {
            ++bySelf;
            // Cancels from inside its own run; the count must then stay at exactly 2.
            if (bySelf == 2) self.cancel();
        });
        QTRY_VERIFY_WITH_TIMEOUT(byDestruction >= 2 && byWorker >= 2 && bySelf >= 2, velvane::testing::kHangBoundMs);
        scoped.reset();
        // The main thread is blocked in the join, so no tick runs between the cancel and the two
        // counts copied below.
        std::thread([&] { cancelledByWorker.cancel(); }).join();
        const int destructionAt = byDestruction;
        const int workerAt = byWorker;
        bool marker = false;
        QTimer::singleShot(30ms, [&] { marker = true; });
        QTRY_VERIFY_WITH_TIMEOUT(marker, velvane::testing::kHangBoundMs);
        QCOMPARE(byDestruction, destructionAt);
        QCOMPARE(byWorker, workerAt);
        QCOMPARE(bySelf, 2);
    }

    void repeatingFromAWorkerThreadRunsOnTheMainThread() {
        QtMainThread queue;
        std::atomic<int> runs{0};
        std::atomic<int> offMain{0};
        // Assigned on the worker and read after the join. Being declared last it is destroyed
        // first, which stops the timer before the counters and the queue go.
        velvane::platform::TimerHandle handle;
        std::thread([&] {
            handle = queue.repeating(3ms, [&] {
                if (!queue.isCurrent()) ++offMain;
                ++runs;
            });
        }).join();
        QTRY_VERIFY_WITH_TIMEOUT(runs.load() >= 3, velvane::testing::kHangBoundMs);
        QCOMPARE(offMain.load(), 0);
    }

    void destroyingTheQueueDropsTasksNotYetRun() {
        bool posted = false;
        bool delayed = false;
        int repeated = 0;
        // Lives outside the block, so it is destroyed when its queue is already gone.
        velvane::platform::TimerHandle outlivesTheQueue;
        {
            // No event loop runs inside this block, so all three tasks are still pending when the
            // queue is destroyed.
            QtMainThread queue;
            queue.post([&] { posted = true; });
            queue.postAfter(1ms, [&] { delayed = true; });
            outlivesTheQueue = queue.repeating(1ms, [&] { ++repeated; });
        }
        QtMainThread survivor;
        bool marker = false;
        // Falls due well after the 1 ms tasks, and on the same event loop, so any leftover of the
        // dead queue would have had its turn.
        survivor.postAfter(20ms, [&] { marker = true; });
        QTRY_VERIFY_WITH_TIMEOUT(marker, velvane::testing::kHangBoundMs);
        QVERIFY(!posted);
        QVERIFY(!delayed);
        QCOMPARE(repeated, 0);
    }

    // The expected value is the first multiple of the period that is not before now, and at least
    // one whole period: 1 gives 10, 10 stays 10, 15 gives 20, and 1234 gives 1240 in one step.
    void nextRepeatDueSkipsMissedTicks_data() {
        QTest::addColumn<std::chrono::nanoseconds>("period");
        QTest::addColumn<std::chrono::nanoseconds>("now");       // since the intended time
        QTest::addColumn<std::chrono::nanoseconds>("expected");  // since the intended time
        QTest::newRow("on time") << std::chrono::nanoseconds(10ms) << std::chrono::nanoseconds(1ms)
                                 << std::chrono::nanoseconds(10ms);
        QTest::newRow("late within the period keeps the grid")
            << std::chrono::nanoseconds(10ms) << std::chrono::nanoseconds(9ms) << std::chrono::nanoseconds(10ms);
        QTest::newRow("exactly on the next tick runs it")
            << std::chrono::nanoseconds(10ms) << std::chrono::nanoseconds(10ms) << std::chrono::nanoseconds(10ms);
        QTest::newRow("one tick missed") << std::chrono::nanoseconds(10ms) << std::chrono::nanoseconds(15ms)
                                         << std::chrono::nanoseconds(20ms);
        QTest::newRow("many ticks missed, no burst")
            << std::chrono::nanoseconds(10ms) << std::chrono::nanoseconds(1234ms) << std::chrono::nanoseconds(1240ms);
        QTest::newRow("clock before the intended time")
            << std::chrono::nanoseconds(10ms) << std::chrono::nanoseconds(-3ms) << std::chrono::nanoseconds(10ms);
        // Ticks fall at 3, 6, 9 and 12, so 10 gives 12; rounding to milliseconds anywhere would
        // show up here.
        QTest::newRow("nanosecond period")
            << std::chrono::nanoseconds(3) << std::chrono::nanoseconds(10) << std::chrono::nanoseconds(12);
    }

    void nextRepeatDueSkipsMissedTicks() {
        QFETCH(std::chrono::nanoseconds, period);
        QFETCH(std::chrono::nanoseconds, now);
        QFETCH(std::chrono::nanoseconds, expected);
        // A fixed point instead of the real clock, so the result depends on the row alone.
        const Clock::time_point intended{std::chrono::seconds(1000)};
        const auto next = nextRepeatDue(intended, period, intended + now);
        QCOMPARE((next - intended).count(), expected.count());
    }
};

// Creates a QCoreApplication, which is all the event loop needs; no display is involved.
QTEST_GUILESS_MAIN(QtMainThreadTest)
#include "qt_main_thread_test.moc"
