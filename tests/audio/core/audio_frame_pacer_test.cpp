// AudioFramePacer on virtual time: its real pacing thread runs in lockstep with the test.

#include "audio/core/audio_frame_pacer.h"
#include "audio/helpers/core_log_capture.h"
#include "platform/helpers/lockstep_scheduler.h"
#include "audio/core/pcm16_frame_accumulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include "platform/helpers/nanoseconds.h"

namespace velvane::audio {
namespace {

using namespace std::chrono_literals;
using platform::testing::LockstepScheduler;

using ::velvane::testing::kMs;

// A frame whose first four bytes carry a tag.
PCMFrame taggedFrame(std::uint32_t tag) {
    PCMFrame frame(kPCMFrameBytes, 0);
    std::memcpy(frame.data(), &tag, sizeof tag);
    return frame;
}

struct Delivery {
    std::uint32_t tag;
    std::uint64_t stampNs;
    std::uint64_t atNs;  // virtual time of the call
};

class PacerTest : public ::testing::Test {
protected:
    ~PacerTest() override {
        scheduler.releaseAll();
        pacer.reset();
    }

    void make(int maxQueued = AudioFramePacer::kDefaultMaxQueuedFrames) {
        pacer = std::make_unique<AudioFramePacer>(clock, scheduler.makeWaiter(), AudioFramePacerOptions{maxQueued});
        pacer->onFrame = [this](std::span<const std::uint8_t> frame, std::uint64_t stamp) {
            std::uint32_t tag = 0;
            ASSERT_EQ(frame.size(), kPCMFrameBytes);
            std::memcpy(&tag, frame.data(), sizeof tag);
            std::lock_guard lock(mutex);
            deliveries.push_back({tag, stamp, clock.nowNs()});
            if (onDelivery) onDelivery(tag);
        };
    }

    void startAndSettle() {
        pacer->start();
        scheduler.runReady();  // the thread begins and waits for work
    }

    void enqueue(std::uint32_t tag) { pacer->enqueue(taggedFrame(tag)); }

    std::vector<Delivery> delivered() {
        std::lock_guard lock(mutex);
        return deliveries;
    }

    std::uint64_t now() const { return clock.nowNs(); }

    platform::ManualClock clock{1'000'000'000};
    testing::SystemLogCapture logs;
    LockstepScheduler scheduler{clock};
    std::unique_ptr<AudioFramePacer> pacer;
    std::mutex mutex;
    std::vector<Delivery> deliveries;
    std::function<void(std::uint32_t)> onDelivery;
};

TEST_F(PacerTest, SteadyInputIsStampedOnTheGridAndReleasedOnTime) {
    make();
    startAndSettle();
    const std::uint64_t t0 = now();
    for (std::uint32_t i = 0; i < 10; ++i) {
        enqueue(i);
        scheduler.advance(20ms);
    }
    const auto got = delivered();
    ASSERT_EQ(got.size(), 10u);
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(got[i].tag, i);
        EXPECT_EQ(got[i].stampNs, t0 + i * 20 * kMs);
        EXPECT_EQ(got[i].atNs, got[i].stampNs);
    }
    EXPECT_EQ(pacer->droppedForBacklog(), 0u);
}

TEST_F(PacerTest, BurstIsReleasedOneFrameEveryTwentyMilliseconds) {
    make();
    startAndSettle();
    const std::uint64_t t0 = now();
    for (std::uint32_t i = 0; i < 4; ++i) enqueue(i);
    scheduler.advance(100ms);
    const auto got = delivered();
    ASSERT_EQ(got.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].tag, i);
        EXPECT_EQ(got[i].stampNs, t0 + i * 20 * kMs);
        EXPECT_EQ(got[i].atNs, t0 + i * 20 * kMs);
    }
}

TEST_F(PacerTest, FiveFramesBeforeTheThreadWakesDropTheOldest) {
    make();
    pacer->start();  // the thread exists but has not run yet
    scheduler.advance(7ms);
    for (std::uint32_t i = 0; i < 5; ++i) enqueue(i);
    EXPECT_EQ(pacer->droppedForBacklog(), 1u);
    EXPECT_EQ(pacer->queuedFrames(), 4u);
    const auto lines = logs.matching("Velvane pacer drop");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Velvane pacer drop backlog frames=1 \xE2\x80\x94 re-anchor media clock");

    const std::uint64_t wake = now();
    scheduler.advance(80ms);
    const auto got = delivered();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].tag, 1u);  // frame 0 was the oldest
    EXPECT_EQ(got[0].stampNs, wake);
    EXPECT_EQ(got[3].stampNs, wake + 60 * kMs);
}

// After one frame at t0, the next arrives `gap` later than its 20 ms slot, possibly as a
// burst that overflows the queue. The grid holds for gaps up to 40 ms unless frames drop.
struct LateCase {
    std::uint64_t gapMs;
    std::uint32_t burst;
    bool keepsGrid;
};

class PacerLateFrameTest : public PacerTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(PacerLateFrameTest, GridKeptOrReAnchored) {
    const LateCase c = GetParam();
    make();
    startAndSettle();
    const std::uint64_t t0 = now();
    enqueue(0);
    scheduler.advance(std::chrono::milliseconds(20 + c.gapMs));
    const std::uint64_t arrival = now();
    for (std::uint32_t i = 1; i <= c.burst; ++i) enqueue(i);
    scheduler.runReady();

    auto got = delivered();
    ASSERT_GE(got.size(), 2u);
    const std::uint64_t expectedStamp = c.keepsGrid ? t0 + 20 * kMs : arrival;
    EXPECT_EQ(got[1].stampNs, expectedStamp);
    EXPECT_EQ(got[1].atNs, arrival);

    // The following frames continue 20 ms apart from there; while the grid is behind the
    // clock they are released without waiting.
    scheduler.advance(200ms);
    got = delivered();
    const std::size_t released = 1 + std::min<std::uint32_t>(c.burst, 4);
    ASSERT_EQ(got.size(), released);
    for (std::size_t i = 2; i < got.size(); ++i) {
        EXPECT_EQ(got[i].stampNs, got[i - 1].stampNs + 20 * kMs);
        EXPECT_EQ(got[i].atNs, std::max(arrival, got[i - 1].stampNs + 20 * kMs));
    }
}

INSTANTIATE_TEST_SUITE_P(Gaps, PacerLateFrameTest,
                         ::testing::Values(LateCase{0, 1, true}, LateCase{30, 1, true}, LateCase{40, 1, true},
                                           LateCase{41, 1, false}, LateCase{50, 1, false},
                                           LateCase{30, 3, true},   // two frames behind, none dropped
                                           LateCase{30, 6, false}   // overflow: two dropped, new grid
                                           ),
                         [](const ::testing::TestParamInfo<LateCase>& info) {
                             const LateCase& c = info.param;
                             return "Gap" + std::to_string(c.gapMs) + "msBurst" + std::to_string(c.burst) +
                                    (c.keepsGrid ? "KeepsGrid" : "NewGrid");
                         });

struct DropLogCase {
    std::chrono::milliseconds apart;
    std::size_t lines;
};

class PacerDropLogTest : public PacerTest, public ::testing::WithParamInterface<DropLogCase> {};

TEST_P(PacerDropLogTest, DropLinesAtMostOncePerSecond) {
    const DropLogCase c = GetParam();
    make();
    startAndSettle();
    for (int burst = 0; burst < 2; ++burst) {
        // Six frames at once: the fifth and the sixth each drop one.
        for (std::uint32_t i = 0; i < 6; ++i) enqueue(i);
        scheduler.advance(c.apart);
    }
    EXPECT_EQ(pacer->droppedForBacklog(), 4u);
    EXPECT_EQ(logs.matching("Velvane pacer drop backlog frames=1 ").size(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Intervals, PacerDropLogTest,
                         ::testing::Values(DropLogCase{500ms, 1}, DropLogCase{1500ms, 2}),
                         [](const ::testing::TestParamInfo<DropLogCase>& info) {
                             return "Apart" + std::to_string(info.param.apart.count()) + "ms";
                         });

TEST_F(PacerTest, QueueLimitBelowOneBehavesAsOne) {
    for (int limit : {0, -3, 1}) {
        make(limit);
        EXPECT_EQ(pacer->maxQueuedFrames(), 1);
        pacer->start();
        enqueue(1);
        enqueue(2);
        EXPECT_EQ(pacer->droppedForBacklog(), 1u) << limit;
        EXPECT_EQ(pacer->queuedFrames(), 1u);
        pacer->stop();
        scheduler.runReady();
    }
}

TEST_F(PacerTest, FramesWhileStoppedOrOfTheWrongSizeAreIgnored) {
    make();
    enqueue(1);  // never started
    EXPECT_EQ(pacer->queuedFrames(), 0u);
    startAndSettle();
    pacer->enqueue(PCMFrame(kPCMFrameBytes - 1));
    pacer->enqueue(PCMFrame(kPCMFrameBytes + 4));
    EXPECT_EQ(pacer->queuedFrames(), 0u);
    pacer->stop();
    enqueue(2);
    EXPECT_EQ(pacer->queuedFrames(), 0u);
    scheduler.advance(100ms);
    EXPECT_TRUE(delivered().empty());
    EXPECT_EQ(scheduler.liveThreads(), 0u);
}

TEST_F(PacerTest, StopDeliversTheFrameTakenAndDiscardsTheQueue) {
    make();
    startAndSettle();
    // Stop from inside the first delivery: that frame was already taken by the loop.
    onDelivery = [this](std::uint32_t tag) {
        if (tag == 1) pacer->stop();
    };
    for (std::uint32_t i = 1; i <= 3; ++i) enqueue(i);
    scheduler.advance(100ms);
    const auto got = delivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tag, 1u);
    EXPECT_FALSE(pacer->running());
    EXPECT_EQ(pacer->queuedFrames(), 0u);
    EXPECT_EQ(scheduler.liveThreads(), 0u);
}

// An exception out of onFrame stops pacing and reaches onError once; the process goes on and
// a new start() paces again.
TEST_F(PacerTest, AnExceptionFromTheConsumerStopsPacingAndReachesOnError) {
    make();
    std::vector<std::string> errors;
    pacer->onError = [&](const std::string& what) { errors.push_back(what); };
    startAndSettle();
    onDelivery = [](std::uint32_t tag) {
        if (tag == 2) throw std::runtime_error("engine queue gone");
    };
    for (std::uint32_t i = 1; i <= 3; ++i) enqueue(i);
    scheduler.advance(100ms);
    EXPECT_EQ(delivered().size(), 2u);
    EXPECT_FALSE(pacer->running());
    EXPECT_EQ(errors, std::vector<std::string>{"engine queue gone"});
    EXPECT_EQ(scheduler.liveThreads(), 0u);

    onDelivery = nullptr;
    startAndSettle();
    enqueue(4);
    scheduler.advance(20ms);
    ASSERT_EQ(delivered().size(), 3u);
    EXPECT_EQ(delivered()[2].tag, 4u);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(PacerTest, RestartBeforeTheOldThreadNoticesRunsOneThreadOnANewGrid) {
    make();
    startAndSettle();
    enqueue(1);
    scheduler.advance(20ms);
    // Stop and start again while the first thread still waits for work.
    pacer->stop();
    pacer->start();
    EXPECT_EQ(scheduler.liveThreads(), 2u);
    scheduler.advance(13ms);
    EXPECT_EQ(scheduler.liveThreads(), 1u);  // the superseded thread ended

    const std::uint64_t restart = now();
    for (std::uint32_t i = 2; i <= 4; ++i) {
        enqueue(i);
        scheduler.advance(20ms);
    }
    const auto got = delivered();
    ASSERT_EQ(got.size(), 4u);
    for (std::uint32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(got[i].tag, i + 1);
        EXPECT_EQ(got[i].stampNs, restart + (i - 1) * 20 * kMs);
        EXPECT_EQ(got[i].atNs, got[i].stampNs);  // one thread, on time: no duplicate releases
    }
}

TEST_F(PacerTest, AccumulatedCaptureBurstsComeOutAsExactFramesTwentyMillisecondsApart) {
    // Capture delivers uneven bursts; the accumulator cuts them into frames and the pacer
    // stamps them. A counting sample stream must arrive whole, in order and on the grid.
    make();
    std::vector<std::int16_t> received;
    std::vector<std::uint64_t> stamps;
    pacer->onFrame = [&](std::span<const std::uint8_t> frame, std::uint64_t stamp) {
        ASSERT_EQ(frame.size(), kPCMFrameBytes);
        const auto samples = int16SamplesFromData(frame);
        received.insert(received.end(), samples.begin(), samples.end());
        stamps.push_back(stamp);
    };
    startAndSettle();
    PCM16FrameAccumulator accumulator;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> jitter(-900, 900);
    std::int16_t next = 0;
    std::size_t sent = 0;
    for (int tick = 1; tick <= 200; ++tick) {
        // Keep the stream within a frame of real time, in uneven pieces.
        const long due = static_cast<long>(tick) * static_cast<long>(kPCMFrameSamples);
        long n = due - static_cast<long>(sent) + jitter(random);
        n = std::max(0L, n);
        std::vector<std::int16_t> burst(static_cast<std::size_t>(n));
        for (auto& s : burst) s = next++;
        sent += burst.size();
        (void)accumulator.append(burst, [&](std::span<const std::uint8_t> frame) {
            pacer->enqueue(frame);
            return true;
        });
        scheduler.advance(20ms);
    }
    scheduler.advance(100ms);
    ASSERT_GE(stamps.size(), 190u);
    EXPECT_EQ(pacer->droppedForBacklog(), 0u);
    for (std::size_t i = 0; i < received.size(); ++i) ASSERT_EQ(received[i], static_cast<std::int16_t>(i)) << i;
    for (std::size_t i = 1; i < stamps.size(); ++i) ASSERT_EQ(stamps[i] - stamps[i - 1], 20 * kMs) << i;
}

}  // namespace
}  // namespace velvane::audio
