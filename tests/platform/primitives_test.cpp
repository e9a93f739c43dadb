// Owning-queue checks, annotated locks and the status and result types.
#include <gtest/gtest.h>

#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "platform/spin_lock.h"
#include "platform/status.h"
#include "platform/thread_queue.h"
#include "platform/virtual_time_loop.h"

namespace velvane::platform {
namespace {

// A class confined to one queue: the queue takes the place of a lock as the guard of count_, and
// RUN_ON checks at run time that the caller is on it.
class Counter {
public:
    explicit Counter(TaskQueue& queue) : queue_(queue) {}
    void add() {
        RUN_ON(queue_);
        ++count_;
    }

private:
    TaskQueue& queue_;
    int count_ VELVANE_GUARDED_BY(queue_) = 0;
};

TEST(RunOnDeathTest, StopsTheProgramOffItsQueueAndNamesTheQueue) {
    VirtualTimeLoop loop;
    TaskQueue& queue = loop.makeQueue("com.corvant.velvane.test.owner");
    Counter counter(queue);
    queue.post([&] { counter.add(); });
    loop.runDue();
    // The same call passed inside the task above. Here it is on the same thread but outside any
    // task, so the queue is not current. EXPECT_DEATH runs it in a child process, which keeps the
    // test itself alive.
    EXPECT_DEATH(counter.add(), "must run on queue com.corvant.velvane.test.owner");
}

TEST(RunOnTest, PassesOnTheOwningThreadQueue) {
    ThreadQueue queue("com.corvant.velvane.test.thread", QueuePriority::utility);
    Counter counter(queue);
    // sync returns only after the task has run, so the reference to counter stays valid
    // throughout.
    queue.sync([&] { counter.add(); });
}

class Tally {
public:
    void add() {
        MutexLock lock(mutex_);
        ++total_;
        changed_.notify_all();
    }
    // Waits for an exact total, so pass the final sum: a value the count has already gone past
    // would never match.
    void waitFor(int total) {
        MutexLock lock(mutex_);
        changed_.wait(lock, [&] {
            // The wait holds the lock whenever it evaluates this predicate, but static lock
            // analysis treats a lambda as a separate function and has to be told.
            mutex_.assertHeld();
            return total_ == total;
        });
    }

private:
    Mutex mutex_;
    std::condition_variable_any changed_;
    int total_ VELVANE_GUARDED_BY(mutex_) = 0;
};

TEST(MutexTest, GuardsAFieldAcrossThreadsAndWorksWithConditionVariables) {
    Tally tally;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) tally.add();
        });
    }
    // Waiting before the joins makes the condition variable, not the end of the threads, deliver
    // the sum: 4 threads times 1000 adds is 4000.
    tally.waitFor(4000);
    for (auto& thread : threads) thread.join();
}

bool takeAndRelease(SpinLock& lock) {
    if (!lock.try_lock()) return false;
    lock.unlock();
    return true;
}

TEST(SpinLockTest, TryLockFailsWhileHeld) {
    SpinLock lock;
    {
        SpinLockGuard guard(lock);
        std::thread other([&] { EXPECT_FALSE(takeAndRelease(lock)); });
        // Joined inside the guard's scope, so the attempt is certain to meet a held lock.
        other.join();
    }
    EXPECT_TRUE(takeAndRelease(lock));
}

// An empty Status means success; fail() supplies the message and code of a failed one.
Status openSomething(bool works) {
    if (!works) return fail("Could not open it", 13);
    return {};
}

Result<std::string> readName(bool works) {
    if (!works) return fail("Empty file");
    return std::string("Friday");
}

enum class CaptureError { serverUnreachable, streamFailed };

Result<int, CaptureError> startCapture(bool works) {
    if (!works) return fail(CaptureError::serverUnreachable);
    return 48000;
}

TEST(StatusTest, SuccessIsTrueAndFailureCarriesItsWordsAndCode) {
    EXPECT_TRUE(openSomething(true));
    const Status failed = openSomething(false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (Error{"Could not open it", 13}));
}

TEST(ResultTest, HoldsAValueOrAnError) {
    auto good = readName(true);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, "Friday");
    EXPECT_EQ(good->size(), 6u);
    EXPECT_TRUE(good.status().ok());

    const auto bad = readName(false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Empty file");
    // status() leaves out the value but keeps the error, so a caller can pass on the failure
    // alone.
    EXPECT_EQ(bad.status().error().message, "Empty file");
}

TEST(ResultTest, CarriesADomainErrorToSwitchOn) {
    EXPECT_EQ(startCapture(true).value(), 48000);
    const auto failed = startCapture(false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), CaptureError::serverUnreachable);
}

}  // namespace
}  // namespace velvane::platform
