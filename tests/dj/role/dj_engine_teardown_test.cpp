// The DJ engine destroyed on real thread queues that outlive it and keep running: a task of one
// of them that began before the destructor (a device stop on the capture queue, a link event on
// the net queue) is inside the engine's code when the destructor starts. The engine must not go
// until that task has returned. Fault: the destructor only lowered the flags that tasks check
// when they begin, so a task already past the check used the devices after they were freed.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dj/role/dj_engine.h"
#include "platform/clock.h"
#include "platform/thread_queue.h"

namespace velvane::dj {
namespace {

// One call the engine makes on a worker queue, held until the test lets it go, and what the
// test waits for meanwhile: the engine's end (its capture device destroyed) or a wait of the
// destroying thread on that worker queue.
class Hold {
public:
    // Worker thread: the first call stays inside until release(); later calls pass.
    void enter() {
        std::unique_lock lock(mutex_);
        if (std::exchange(used_, true)) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        held_ = false;
    }
    void deviceDestroyed() {
        std::lock_guard lock(mutex_);
        destroyed_ = true;
        destroyedWhileHeld_ = held_;
        changed_.notify_all();
    }
    void syncAsked(const std::string& label) {
        std::lock_guard lock(mutex_);
        synced_.push_back(label);
        changed_.notify_all();
    }

    // Test thread.
    void waitHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    void waitDestroyedOrSync(const std::string& label) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return destroyed_ || std::ranges::find(synced_, label) != synced_.end(); });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    [[nodiscard]] bool destroyedWhileHeld() {
        std::lock_guard lock(mutex_);
        return destroyedWhileHeld_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool used_ = false;
    bool held_ = false;
    bool released_ = false;
    bool destroyed_ = false;
    bool destroyedWhileHeld_ = false;
    std::vector<std::string> synced_;
};

// A thread queue that tells the hold when someone waits on it.
class WatchedQueue final : public platform::TaskQueue {
public:
    WatchedQueue(std::string label, platform::QueuePriority priority, Hold& hold)
        : queue_(std::move(label), priority), hold_(hold) {}
    [[nodiscard]] const std::string& label() const noexcept override { return queue_.label(); }
    void post(platform::Task task) override { queue_.post(std::move(task)); }
    void postAfter(std::chrono::nanoseconds delay, platform::Task task) override {
        queue_.postAfter(delay, std::move(task));
    }
    void sync(platform::Task task) override {
        hold_.syncAsked(queue_.label());
        queue_.sync(std::move(task));
    }
    [[nodiscard]] bool isCurrent() const noexcept override { return queue_.isCurrent(); }
    [[nodiscard]] platform::TimerHandle repeating(std::chrono::nanoseconds period, platform::Task task) override {
        return queue_.repeating(period, std::move(task));
    }

private:
    platform::ThreadQueue queue_;
    Hold& hold_;
};

class HeldDevice final : public DJCaptureDevice {
public:
    HeldDevice(std::shared_ptr<Hold> hold, bool holdStop) : hold_(std::move(hold)), holdStop_(holdStop) {}
    ~HeldDevice() override { hold_->deviceDestroyed(); }
    platform::BasicStatus<audio::CaptureStartError> start() override { return {}; }
    void stop() override {
        if (!holdStop_) return;
        // Nothing of the device is touched after the hold: the fault shows as a flag, not a crash.
        const auto hold = hold_;
        hold->enter();
    }

private:
    const std::shared_ptr<Hold> hold_;
    const bool holdStop_;
};

struct TeardownCase {
    const char* name;
    const char* heldQueue;  // the queue whose running task is held
    bool holdDeviceStop;    // else the link's first log line (on the net queue) is held
    std::function<void(DJEngine&)> begin;  // main queue: what posts the held task
};

TEST(DJEngineTeardown, WaitsForTheTaskEachQueueIsRunning) {
    const std::vector<TeardownCase> cases = {
        {"a device stop on the capture queue", kDJCaptureQueueLabel, true, [](DJEngine& engine) { engine.stop(); }},
        {"a link event on the net queue", kDJNetQueueLabel, false,
         [](DJEngine& engine) {
             // Nothing answers on loopback's discard port; the connection's first event is enough.
             engine.connect(DJDiscoveredParty{"Teardown", DJLinkEndpoint{"127.0.0.1", 9}}, 1, "test");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hold = std::make_shared<Hold>();
        platform::ThreadQueue main("com.corvant.velvane.main", platform::QueuePriority::userInteractive);
        std::deque<std::unique_ptr<WatchedQueue>> queues;  // outlive the engine, as the system's do
        std::unique_ptr<DJEngine> engine;

        DJEnvironment env;
        env.mainQueue = &main;
        env.makeQueue = [&](std::string label, platform::QueuePriority priority) -> platform::TaskQueue& {
            return *queues.emplace_back(std::make_unique<WatchedQueue>(std::move(label), priority, *hold));
        };
        env.clock = &platform::systemHostClock();
        env.wallClock = &platform::systemWallClock();
        env.capture = std::make_unique<HeldDevice>(hold, c.holdDeviceStop);
        env.dayLog = [hold, holdLink = !c.holdDeviceStop](std::string_view line) {
            if (holdLink && line.starts_with("dj link connect")) hold->enter();
        };
        main.sync([&] {
            engine = std::make_unique<DJEngine>(std::move(env));
            c.begin(*engine);
        });
        hold->waitHeld();
        main.post([&] { engine.reset(); });
        // Either the engine went while the task was held (the fault), or its destructor waits
        // for that queue: then the task may go on.
        hold->waitDestroyedOrSync(c.heldQueue);
        hold->release();
        main.sync([] {});
        EXPECT_FALSE(engine);
        EXPECT_FALSE(hold->destroyedWhileHeld());
    }
}

}  // namespace
}  // namespace velvane::dj
