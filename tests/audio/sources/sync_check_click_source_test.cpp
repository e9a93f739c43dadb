// The sync-check click: its sample values, where its beats fall on the media clock, and its
// runs. The real source thread runs on virtual time.

#include "audio/helpers/frame_recorder.h"
#include "platform/helpers/lockstep_scheduler.h"
#include "audio/sources/sync_check_click_source.h"

#include <gtest/gtest.h>


namespace velvane::audio {
namespace {

using namespace std::chrono_literals;
using testing::FrameRecorder;

constexpr std::uint64_t kSecondNs = 1'000'000'000;

bool isSilent(const PCMFrame& frame) {
    return std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b == 0; });
}

struct SampleCase {
    std::size_t sampleFrame;
    std::int16_t accented;  // beat 0
    std::int16_t plain;     // beat 1
};

// sin(2 pi f t) x e^(-1400 t) x amplitude truncated toward zero, worked out independently.
TEST(SyncCheckFrameTest, ClickSamplesFollowTheDecayingSine) {
    const SampleCase cases[] = {
        {0, 29450, 13020},  // the onset sample: amplitude x 31000
        {1, 10834, 2779},   {2, 19648, 5280},  {5, 25987, 10301},
        {17, -992, -3409},  {60, 0, 0},        {119, -346, -88},
    };
    const auto accent = int16SamplesFromData(makeSyncCheckFrame(0, false));
    const auto plain = int16SamplesFromData(makeSyncCheckFrame(1, false));
    for (const SampleCase& c : cases) {
        EXPECT_EQ(accent[2 * c.sampleFrame], c.accented) << "sample frame " << c.sampleFrame;
        EXPECT_EQ(accent[2 * c.sampleFrame + 1], c.accented) << "sample frame " << c.sampleFrame;
        EXPECT_EQ(plain[2 * c.sampleFrame], c.plain) << "sample frame " << c.sampleFrame;
        EXPECT_EQ(plain[2 * c.sampleFrame + 1], c.plain) << "sample frame " << c.sampleFrame;
    }
    // The click lasts 120 sample frames; the rest of the 20 ms is silence.
    for (std::size_t i = 2 * 120; i < kPCMFrameSamples; ++i) {
        ASSERT_EQ(accent[i], 0) << i;
        ASSERT_EQ(plain[i], 0) << i;
    }
}

TEST(SyncCheckFrameTest, EveryFourthBeatIsAccentedAndZerosOnlyIsSilent) {
    const struct {
        std::uint64_t beat;
        std::int16_t onset;
    } beats[] = {{0, 29450}, {1, 13020}, {3, 13020}, {4, 29450}, {239, 13020}, {240, 29450}};
    for (const auto& b : beats) {
        const auto frame = makeSyncCheckFrame(b.beat, false);
        ASSERT_EQ(frame.size(), kPCMFrameBytes);
        EXPECT_EQ(int16SamplesFromData(frame)[0], b.onset) << "beat " << b.beat;
        EXPECT_TRUE(isSilent(makeSyncCheckFrame(b.beat, true))) << "beat " << b.beat;
    }
}

class SyncCheckSourceTest : public ::testing::Test {
protected:
    SyncCheckSourceTest() : source(clock, scheduler.makeWaiter()) { source.onFrame = recorder.callback(); }
    ~SyncCheckSourceTest() override {
        source.stop();
        scheduler.releaseAll();
    }

    platform::ManualClock clock;
    platform::testing::LockstepScheduler scheduler{clock};
    FrameRecorder recorder;
    SyncCheckClickSource source;
};

// Frame 0 is an accented click stamped startNs, frames 1 to 49 are zeros, frame 50 a plain
// click, frame 200 the next accent: beat b sounds at startNs + b seconds.
TEST_F(SyncCheckSourceTest, BeatsFallOnTheOneSecondGridFromStart) {
    clock.advance(123ms);
    const std::uint64_t t0 = clock.nowNs();
    ASSERT_TRUE(source.start());
    EXPECT_EQ(source.startNs(), t0);
    scheduler.runReady();
    scheduler.advance(4s);

    const auto deliveries = recorder.deliveries();
    ASSERT_EQ(deliveries.size(), 201u);
    const auto accent = makeSyncCheckFrame(0, false);
    const auto plain = makeSyncCheckFrame(1, false);
    for (std::size_t k = 0; k < deliveries.size(); ++k) {
        EXPECT_EQ(deliveries[k].mediaTimeNs, t0 + k * kPCMFrameDurationNs) << "frame " << k;
        if (k % 50 != 0) {
            EXPECT_TRUE(isSilent(deliveries[k].frame)) << "frame " << k;
        } else {
            const std::size_t beat = k / 50;
            EXPECT_EQ(deliveries[k].frame, beat % 4 == 0 ? accent : plain) << "frame " << k;
            EXPECT_EQ(deliveries[k].mediaTimeNs, t0 + beat * kSecondNs);
        }
    }
    EXPECT_EQ(source.frameIndex(), 201u);
    EXPECT_EQ(source.timelineNs(), t0 + 201 * kPCMFrameDurationNs);
}

TEST_F(SyncCheckSourceTest, StopClearsTheGridAndStartBeginsAtBeatZeroAgain) {
    ASSERT_TRUE(source.start());
    scheduler.runReady();
    scheduler.advance(1500ms);
    source.stop();
    EXPECT_FALSE(source.running());
    EXPECT_EQ(source.startNs(), 0u);
    EXPECT_EQ(source.timelineNs(), 0u);
    EXPECT_EQ(source.frameIndex(), 0u);
    scheduler.advance(333ms);
    const std::size_t before = recorder.count();
    EXPECT_EQ(before, 76u);

    const std::uint64_t t1 = clock.nowNs();
    ASSERT_TRUE(source.start());
    scheduler.runReady();
    scheduler.advance(1s);
    const auto deliveries = recorder.deliveries();
    ASSERT_EQ(deliveries.size(), before + 51);
    EXPECT_EQ(deliveries[before].mediaTimeNs, t1);
    EXPECT_EQ(deliveries[before].frame, makeSyncCheckFrame(0, false));
    EXPECT_EQ(deliveries[before + 50].frame, makeSyncCheckFrame(1, false));
    EXPECT_EQ(deliveries[before + 50].mediaTimeNs, t1 + kSecondNs);
}

// Re-anchoring to the current time after a stall would move every later beat away from the
// grid announced to guests (startNs + b seconds): the source skips the frames whose time has
// passed and stays on the grid.
TEST_F(SyncCheckSourceTest, AStallSkipsPastFramesAndKeepsTheAnnouncedGrid) {
    recorder.afterFrame = [this](std::size_t index) {
        if (index == 10) clock.advance(515ms);
    };
    const std::uint64_t t0 = clock.nowNs();
    ASSERT_TRUE(source.start());
    scheduler.runReady();
    scheduler.advance(2s);

    const auto deliveries = recorder.deliveries();
    // Frame 10 at 200 ms held the thread until 715 ms; frames 11 to 34 (220 ... 680 ms) are
    // past and skipped; frame 35 (700 ms) goes out at once and the grid runs on.
    ASSERT_GE(deliveries.size(), 12u);
    EXPECT_EQ(deliveries[10].mediaTimeNs, t0 + 10 * kPCMFrameDurationNs);
    EXPECT_EQ(deliveries[11].mediaTimeNs, t0 + 35 * kPCMFrameDurationNs);
    for (const auto& d : deliveries) {
        ASSERT_EQ((d.mediaTimeNs - t0) % kPCMFrameDurationNs, 0u);
        const std::uint64_t index = (d.mediaTimeNs - t0) / kPCMFrameDurationNs;
        if (index % 50 == 0) {
            EXPECT_EQ(d.frame, makeSyncCheckFrame(index / 50, false)) << "frame " << index;
        } else {
            EXPECT_TRUE(isSilent(d.frame)) << "frame " << index;
        }
    }
    EXPECT_EQ(deliveries.back().mediaTimeNs, t0 + 2 * kSecondNs);
    EXPECT_EQ(deliveries.size(), 101u - 24u);
    EXPECT_EQ(source.startNs(), t0);
}

// A delay shorter than the 200 ms tolerance keeps every frame: the late ones go out at once.
TEST_F(SyncCheckSourceTest, AShortDelayKeepsEveryFrame) {
    recorder.afterFrame = [this](std::size_t index) {
        if (index == 3) clock.advance(150ms);
    };
    const std::uint64_t t0 = clock.nowNs();
    ASSERT_TRUE(source.start());
    scheduler.runReady();
    scheduler.advance(1s);
    const auto times = recorder.times();
    ASSERT_EQ(times.size(), 51u);
    for (std::size_t k = 0; k < times.size(); ++k) EXPECT_EQ(times[k], t0 + k * kPCMFrameDurationNs);
}

}  // namespace
}  // namespace velvane::audio
