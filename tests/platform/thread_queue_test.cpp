// What only the threaded queue promises: its own named thread, best-effort priorities,
// producers on many threads, and shutdown that drops what has not started.

#include "platform/thread_queue.h"

#include "platform/helpers/journal.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velvane::platform {
namespace {

using namespace std::chrono_literals;

std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(ThreadQueueTest, ThreadIsNamedAfterTheLabelsLastComponent) {
    struct Case {
        const char* label;
        const char* threadName;
    };
    const Case cases[] = {
        {"com.corvant.velvane.host.audio", "audio"},
        {"com.corvant.velvane.host.reactionsfromguests", "reactionsfromgu"},
        {"plainlabel", "plainlabel"},
    };
    for (const auto& c : cases) {
        ThreadQueue queue(c.label, QueuePriority::utility);
        std::string name;
        std::thread::id id;
        queue.sync([&] {
            name = currentThreadName();
            id = std::this_thread::get_id();
        });
        EXPECT_EQ(name, c.threadName) << c.label;
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(queue.label(), c.label);
    }
}

TEST(ThreadQueueTest, EveryPriorityClassRunsWhetherOrNotTheSystemAllowsIt) {
    for (auto priority : {QueuePriority::userInteractive, QueuePriority::userInitiated,
                          QueuePriority::utility, QueuePriority::background}) {
        ThreadQueue queue("com.corvant.velvane.test.priority", priority);
        bool ran = false;
        queue.sync([&] { ran = true; });
        EXPECT_TRUE(ran);
        EXPECT_EQ(queue.priority(), priority);
    }
}

TEST(ThreadQueueTest, KeepsEachProducersOrder) {
    testing::Journal journal;
    constexpr int kProducers = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<int>> seen(kProducers);  // touched only on the queue
    {
        ThreadQueue queue("com.corvant.velvane.test.producers", QueuePriority::userInitiated);
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < kEach; ++i) {
                    queue.post([&, p, i] {
                        seen[p].push_back(i);
                        journal.add("");
                    });
                }
            });
        }
        for (auto& t : producers) t.join();
        ASSERT_TRUE(journal.waitFor([](const auto& e) { return e.size() == kProducers * kEach; }));
    }
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
    }
}

TEST(ThreadQueueTest, DestructionDropsTasksNotYetStartedAndReleasesTheirOwners) {
    std::atomic<bool> ran{false};
    auto owner = std::make_shared<int>(7);
    std::weak_ptr<int> watch = owner;
    {
        ThreadQueue queue("com.corvant.velvane.test.shutdown", QueuePriority::utility);
        queue.postAfter(1h, [&ran, owner] { ran = true; });
        owner.reset();
        auto timer = queue.repeating(1h, [&ran] { ran = true; });
        queue.sync([] {});
    }
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(watch.expired());
}

TEST(ThreadQueueTest, SyncFromManyThreadsAtOnce) {
    ThreadQueue queue("com.corvant.velvane.test.syncers", QueuePriority::userInitiated);
    int total = 0;  // only touched on the queue
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) queue.sync([&] { ++total; });
        });
    }
    for (auto& t : callers) t.join();
    int seen = 0;
    queue.sync([&] { seen = total; });
    EXPECT_EQ(seen, 800);
}

// Notes in a journal when the thread that armed it ends (thread_local destructors run at
// thread exit). It shares the journal, which the test may drop as soon as the note is in.
struct ThreadExitNote {
    std::shared_ptr<testing::Journal> journal;
    ~ThreadExitNote() {
        if (journal) journal->add("thread-exit");
    }
};
thread_local ThreadExitNote threadExitNote;

// The engine's push pattern: an owner holds its own queue and posts jobs that hold it weakly.
// When the owner's last outside reference goes while a job runs, the job's strong reference is
// the last one, and the owner (with its queue) is destroyed on that queue's own thread.
class QueueOwner : public std::enable_shared_from_this<QueueOwner> {
public:
    explicit QueueOwner(std::shared_ptr<testing::Journal> journal) : journal_(std::move(journal)) {}
    ~QueueOwner() { journal_->add("owner-gone"); }

    void push(std::function<void(QueueOwner&)> job) {
        queue_.post(weakly(shared_from_this(), std::move(job)));
    }
    testing::Journal& journal() { return *journal_; }
    const std::shared_ptr<testing::Journal>& sharedJournal() { return journal_; }

private:
    std::shared_ptr<testing::Journal> journal_;
    ThreadQueue queue_{"com.corvant.velvane.test.owner", QueuePriority::userInitiated};
};

TEST(ThreadQueueTest, OwnerReleasedDuringItsJobIsDestroyedOnItsQueueWithoutStoppingTheProcess) {
    const auto shared = std::make_shared<testing::Journal>();
    testing::Journal& journal = *shared;
    auto owner = std::make_shared<QueueOwner>(shared);
    std::latch released(1);
    auto queued = std::make_shared<int>(0);  // held by the job still waiting when the owner goes
    std::weak_ptr<int> queuedWatch = queued;
    owner->push([&released](QueueOwner& self) {
        threadExitNote.journal = self.sharedJournal();
        self.journal().add("job-begin");
        released.wait();  // the test has dropped its reference: this job holds the last one
        self.journal().add("job-end");
    });
    owner->push([queued](QueueOwner& self) { self.journal().add("queued-job"); });
    queued.reset();
    ASSERT_TRUE(journal.waitFor([](const auto& e) { return !e.empty(); }));
    owner.reset();
    released.count_down();
    // The owner goes on its queue's thread, the job waiting behind it is dropped with what it
    // holds, and the thread then ends by itself.
    ASSERT_TRUE(journal.waitFor([](const auto& e) { return e.size() >= 4; }));
    EXPECT_EQ(journal.entries(),
              (testing::Journal::Entries{"job-begin", "job-end", "owner-gone", "thread-exit"}));
    EXPECT_TRUE(queuedWatch.expired());
}

}  // namespace
}  // namespace velvane::platform
