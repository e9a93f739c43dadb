// PacedRun on virtual time: the slots it hands out under each lag rule, which runs it admits,
// and its thread boundary.

#include "audio/core/paced_run.h"
#include "platform/helpers/lockstep_scheduler.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace velvane::audio {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kFrameNs = kPCMFrameDurationNs;
constexpr std::uint64_t kMaxLagNs = 200'000'000;

class PacedRunTest : public ::testing::Test {
protected:
    void make(PacedLag lag) {
        run = std::make_unique<PacedRun>(clock, scheduler.makeWaiter(), lag, kMaxLagNs);
    }
    void TearDown() override {
        if (run) run->stop();
        scheduler.releaseAll();
        run.reset();
    }
    // Begins a run whose thread paces slots until the run is over; before delivering slot
    // `stallAt` it holds the thread for `stall` of virtual time.
    PacedRun::RunId startPacing(std::uint64_t anchorNs = 0, std::size_t stallAt = SIZE_MAX,
                                std::chrono::nanoseconds stall = 0ns) {
        PacedRun::RunId id = 0;
        {
            platform::MutexLock lock(run->mutex());
            id = run->begin(anchorNs);
        }
        const bool launched = run->launch(
            id, "paced-run-test",
            [this, paced = run.get(), id, stallAt, stall] {
                std::size_t index = 0;
                while (paced->pace(id, PacedRun::Admit::whileRunning, [&](const PacedRun::Slot& slot) {
                    if (index++ == stallAt) clock.advance(stall);
                    std::lock_guard lock(mutex);
                    slots.push_back(slot);
                })) {
                }
            },
            [this](const std::string& what) {
                std::lock_guard lock(mutex);
                failures.push_back(what);
            });
        EXPECT_TRUE(launched);
        return id;
    }
    std::vector<PacedRun::Slot> delivered() {
        std::lock_guard lock(mutex);
        return slots;
    }

    platform::ManualClock clock;
    platform::testing::LockstepScheduler scheduler{clock};
    std::unique_ptr<PacedRun> run;
    std::mutex mutex;
    std::vector<PacedRun::Slot> slots;
    std::vector<std::string> failures;
};

// A stall within the limit keeps every slot (the next ones leave without sleeping); beyond
// it, reanchor moves the timeline to now and keepGrid skips the slots that passed.
struct LagCase {
    const char* name;
    PacedLag lag;
    std::chrono::milliseconds stall;  // while delivering slot 1
    std::uint64_t slot2Offset;        // slot 2's stamp after t0
    std::uint64_t lagNs;
    std::uint64_t skipped;
};

class PacedRunLagTest : public PacedRunTest, public ::testing::WithParamInterface<LagCase> {};

INSTANTIATE_TEST_SUITE_P(Lag, PacedRunLagTest,
                         ::testing::Values(LagCase{"reanchorWithinLimit", PacedLag::reanchor, 150ms, 2 * kFrameNs, 0, 0},
                                           LagCase{"keepGridWithinLimit", PacedLag::keepGrid, 150ms, 2 * kFrameNs, 0, 0},
                                           // slot 1 at t0+20, stalled to t0+275: slot 2, due at t0+40, is
                                           // 235 ms late; keepGrid skips 11 slots to t0+260
                                           LagCase{"reanchorBeyond", PacedLag::reanchor, 255ms, 275'000'000,
                                                   235'000'000, 0},
                                           LagCase{"keepGridBeyond", PacedLag::keepGrid, 255ms, 13 * kFrameNs, 0, 11}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PacedRunLagTest, SlotsAfterAStall) {
    const LagCase& c = GetParam();
    make(c.lag);
    const std::uint64_t t0 = clock.nowNs();
    startPacing(0, 1, c.stall);
    scheduler.runReady();
    scheduler.advance(20ms);  // slot 1, with its stall

    const auto slots = delivered();
    ASSERT_GE(slots.size(), 3u);
    EXPECT_EQ(slots[0].stampNs, t0);
    EXPECT_EQ(slots[1].stampNs, t0 + kFrameNs);
    EXPECT_EQ(slots[2].stampNs, t0 + c.slot2Offset);
    EXPECT_EQ(slots[2].lagNs, c.lagNs);
    EXPECT_EQ(slots[2].skippedSlots, c.skipped);
    for (std::size_t k = 3; k < slots.size(); ++k) {
        EXPECT_EQ(slots[k].stampNs, slots[k - 1].stampNs + kFrameNs) << "slot " << k;
    }
}

TEST_F(PacedRunTest, AnAnchorGivenAtBeginIsTheFirstSlot) {
    make(PacedLag::keepGrid);
    const std::uint64_t anchor = clock.nowNs() + 5 * kFrameNs;
    startPacing(anchor);
    scheduler.runReady();
    ASSERT_EQ(delivered().size(), 1u);
    EXPECT_EQ(delivered()[0].stampNs, anchor);
    scheduler.advance(100ms);
    EXPECT_EQ(delivered().size(), 1u) << "the thread sleeps until its first slot has passed";
}

// end() stops a running run; a frame pacer's run (untilSuperseded) still gets its slot, but
// not once a newer run began.
TEST_F(PacedRunTest, WhichRunsPaceServes) {
    // pace() runs on the test thread here: the system waiter's sleeps end at once, since the
    // manual clock's slots lie long in the monotonic clock's past.
    run = std::make_unique<PacedRun>(clock, platform::makeSystemPacingWaiter(), PacedLag::reanchor, kMaxLagNs);
    PacedRun::RunId first = 0;
    PacedRun::RunId second = 0;
    {
        platform::MutexLock lock(run->mutex());
        first = run->begin();
        run->end();
    }
    int calls = 0;
    EXPECT_FALSE(run->pace(first, PacedRun::Admit::whileRunning, [&](const PacedRun::Slot&) { ++calls; }));
    EXPECT_TRUE(run->pace(first, PacedRun::Admit::untilSuperseded, [&](const PacedRun::Slot&) { ++calls; }));
    {
        platform::MutexLock lock(run->mutex());
        second = run->begin();
        EXPECT_TRUE(run->isRunning(second));
        EXPECT_FALSE(run->isCurrent(first));
    }
    EXPECT_FALSE(run->pace(first, PacedRun::Admit::untilSuperseded, [&](const PacedRun::Slot&) { ++calls; }));
    EXPECT_EQ(calls, 1);
}

// The thread boundary: an exception ends a current run and is reported once; a run already
// stopped or superseded ends quietly. Neither ends the process.
TEST_F(PacedRunTest, AnExceptionEndsTheRunAndIsReportedOnlyWhileItRuns) {
    make(PacedLag::reanchor);
    for (const bool stopFirst : {false, true}) {
        PacedRun::RunId id = 0;
        {
            platform::MutexLock lock(run->mutex());
            id = run->begin();
            if (stopFirst) run->end();
        }
        ASSERT_TRUE(run->launch(id, "thrower", [] { throw std::runtime_error("decoder ran out of memory"); },
                                [this](const std::string& what) {
                                    std::lock_guard lock(mutex);
                                    failures.push_back(what);
                                }));
        scheduler.runReady();
        platform::MutexLock lock(run->mutex());
        EXPECT_FALSE(run->running());
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(failures, std::vector<std::string>{"decoder ran out of memory"});
}

}  // namespace
}  // namespace velvane::audio
