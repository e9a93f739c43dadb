// VirtualTimeDriver: queue tasks and lockstep paced threads on one clock, in time order.

#include "platform/helpers/virtual_time_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velvane::platform::testing {
namespace {

using namespace std::chrono_literals;

// A paced thread as the audio sources make one: announced to its waiter, sleeping until each
// 20 ms slot, posting what it makes to a queue; it also waits for signals when told to.
class PacedThread {
public:
    PacedThread(VirtualTimeDriver& driver, TaskQueue& target, std::vector<std::string>& journal)
        : waiter_(driver.makeWaiter()), clock_(driver.clock()), target_(target), journal_(journal) {
        waiter_->willStartThread();
        thread_ = std::thread([this] {
            waiter_->threadBegins();
            HostNanos slot = clock_.nowNs();
            for (int frame = 0; frame < 3; ++frame) {
                const HostNanos at = clock_.nowNs();
                target_.post([this, frame, at] { note("frame " + std::to_string(frame) + " @" + ms(at)); });
                slot += 20'000'000;
                waiter_->sleepUntil(slot);
            }
            // Waits for a signal from a queue task (a timeout of 1 s would be much later).
            waiter_->waitForSignal(1s);
            const HostNanos at = clock_.nowNs();
            target_.post([this, at] { note("woken @" + ms(at)); });
            waiter_->threadEnds();
        });
    }
    ~PacedThread() { thread_.join(); }
    PacingWaiter& waiter() { return *waiter_; }

    std::string ms(HostNanos at) const { return std::to_string((at - 1'000'000'000) / 1'000'000); }
    // On the driving thread (from the posted tasks).
    void note(std::string line) { journal_.push_back(std::move(line)); }

private:
    std::unique_ptr<PacingWaiter> waiter_;
    ManualClock& clock_;
    TaskQueue& target_;
    std::vector<std::string>& journal_;
    std::thread thread_;
};

TEST(VirtualTimeDriverTest, QueueTasksAndPacedThreadsRunInTimeOrderOnOneClock) {
    VirtualTimeDriver driver;
    TaskQueue& engine = driver.makeQueue("engine");
    std::vector<std::string> journal;
    auto note = [&](std::string line) { journal.push_back(std::move(line)); };
    const auto ms = [&] { return std::to_string((driver.clock().nowNs() - 1'000'000'000) / 1'000'000); };

    PacedThread paced(driver, engine, journal);
    engine.postAfter(30ms, [&] { note("timer @" + ms()); });
    // The thread waits for a signal from 60 ms on (after its last slot).
    engine.postAfter(70ms, [&] {
        note("signal @" + ms());
        paced.waiter().signal();
    });
    driver.advance(100ms);

    EXPECT_EQ(journal, (std::vector<std::string>{"frame 0 @0", "frame 1 @20", "timer @30", "frame 2 @40",
                                                 "signal @70", "woken @70"}));
    EXPECT_EQ(driver.clock().nowNs(), 1'100'000'000u);
}

TEST(VirtualTimeDriverTest, RunUntilStopsAtTheEventThatMadeItHold) {
    VirtualTimeDriver driver;
    TaskQueue& engine = driver.makeQueue("engine");
    std::vector<std::string> journal;
    PacedThread paced(driver, engine, journal);
    EXPECT_TRUE(driver.runUntil([&] { return journal.size() == 2; }));
    EXPECT_EQ(driver.clock().nowNs(), 1'020'000'000u);
    EXPECT_FALSE(driver.runUntil([] { return false; }, 100ms));
    EXPECT_EQ(driver.clock().nowNs(), 1'120'000'000u);
    paced.waiter().signal();
    driver.settle();
    EXPECT_EQ(journal.back(), "woken @120");
}

}  // namespace
}  // namespace velvane::platform::testing
