// The monitor's mix FIFO: placement by presentation time, snapping, re-anchoring, reads.

#include "audio/playback/monitor_mix_fifo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>
#include "platform/helpers/nanoseconds.h"

namespace velvane::audio {
namespace {

constexpr double kFifoRate = 48000.0;
constexpr std::uint64_t kFifoT0 = 5'000'000'000;
using ::velvane::testing::kMs;

// A FIFO test bed: frames carry a value per frame so a read shows which frame it came from.
class FIFOTest : public ::testing::Test {
protected:
    explicit FIFOTest(std::int64_t capacity = 4096) : fifo(capacity) {}

    void write(std::uint64_t t, float value, std::size_t n = 960) {
        std::vector<float> left(n, value), right(n, -value);
        fifo.write(t, left.data(), right.data(), n, kFifoRate);
    }
    struct Read {
        std::vector<float> left, right;
        bool audio = false;
    };
    Read read(std::uint64_t t, std::size_t n) {
        Read r;
        r.left.assign(n, 99.0f);
        r.right.assign(n, 99.0f);
        r.audio = fifo.read(n, t, kFifoRate, r.left.data(), r.right.data());
        return r;
    }

    MonitorMixFIFO fifo;
};

TEST(MonitorMixFIFOCapacity, PowersOfTwoAreKeptAndAnythingElseGivesTheDefault) {
    const struct {
        std::int64_t asked, got;
    } cases[] = {{1024, 1024}, {1, 1}, {262144, 262144}, {0, 262144}, {-8, 262144}, {1000, 262144}, {3, 262144}};
    for (const auto& c : cases) EXPECT_EQ(MonitorMixFIFO(c.asked).capacity(), c.got) << c.asked;
}

TEST_F(FIFOTest, FramesTwentyMillisecondsApartLandEndToEnd) {
    write(kFifoT0, 0.1f);
    write(kFifoT0 + 20 * kMs, 0.2f);
    write(kFifoT0 + 40 * kMs, 0.3f);
    EXPECT_EQ(fifo.writeAbs(), 3 * 960);
    const auto r = read(kFifoT0 + 19 * kMs, 96);  // samples 912 ... 1007 straddle frames 1 and 2
    EXPECT_FLOAT_EQ(r.left[47], 0.1f);
    EXPECT_FLOAT_EQ(r.left[48], 0.2f);
    EXPECT_FLOAT_EQ(r.right[48], -0.2f);
    EXPECT_TRUE(r.audio);
}

TEST_F(FIFOTest, APositionWithinTwoMillisecondsSnapsToTheWrittenEnd) {
    // {offset of the second frame from the written end in samples, expected write position}
    const struct {
        std::int64_t offsetNs;
        std::int64_t expectedPos;
    } cases[] = {
        {0, 960},
        {static_cast<std::int64_t>(2 * kMs), 960},         // +96 samples: snapped
        {-static_cast<std::int64_t>(2 * kMs), 960},        // -96 samples: snapped
        {static_cast<std::int64_t>(2 * kMs + 42'000), 1058},  // +98 samples: kept (a gap of 98)
        {-static_cast<std::int64_t>(3 * kMs), 816},        // -144 samples: kept (overlaps)
    };
    for (const auto& c : cases) {
        fifo.reset(kFifoRate);
        write(kFifoT0, 0.5f);
        write(static_cast<std::uint64_t>(static_cast<std::int64_t>(kFifoT0 + 20 * kMs) + c.offsetNs), 0.25f);
        EXPECT_EQ(fifo.writeAbs(), c.expectedPos + 960) << c.offsetNs;
    }
}

TEST_F(FIFOTest, ATimeBeforeTheOriginReanchorsThere) {
    write(kFifoT0, 0.5f);
    write(kFifoT0 + 20 * kMs, 0.5f);
    write(kFifoT0 - 100 * kMs, 0.25f);
    EXPECT_EQ(fifo.originNs(), kFifoT0 - 100 * kMs);
    EXPECT_EQ(fifo.writeAbs(), 960);
    EXPECT_FLOAT_EQ(read(kFifoT0 - 100 * kMs, 4).left[0], 0.25f);
    // What lies beyond the new written end reads as missing, not as the older frames.
    const auto beyond = read(kFifoT0 - 80 * kMs, 4);
    EXPECT_FLOAT_EQ(beyond.left[0], 0.0f);
}

// A source that re-anchors after a long stall jumps its presentation times forward by more
// than half the ring. Appending that audio at the stale written end would put it behind every
// later read, and the monitor would stay silent from then on.
TEST(MonitorMixFIFOForwardJump, AJumpBeyondHalfTheRingReanchorsAndStaysAudible) {
    MonitorMixFIFO fifo;  // the monitor's own size: 262144 samples, half is ~2.7 s
    std::vector<float> left(960, 0.5f), right(960, 0.5f), outL(480), outR(480);
    std::uint64_t t = kFifoT0;
    for (int i = 0; i < 50; ++i, t += 20 * kMs) fifo.write(t, left.data(), right.data(), 960, kFifoRate);

    const std::uint64_t resumed = t + 10'000 * kMs;  // a 10 s stall, then the source carries on
    for (int i = 0; i < 100; ++i) {
        fifo.write(resumed + i * 20 * kMs, left.data(), right.data(), 960, kFifoRate);
        // Reads follow the new timeline, a frame behind the writes.
        if (i > 0) {
            ASSERT_TRUE(fifo.read(480, resumed + (i - 1) * 20 * kMs, kFifoRate, outL.data(), outR.data()));
            ASSERT_FLOAT_EQ(outL[0], 0.5f) << "frame " << i;
        }
    }
    EXPECT_EQ(fifo.originNs(), resumed);
    EXPECT_EQ(fifo.underruns(), 0u);
}

TEST_F(FIFOTest, AGapLeftByAForwardJumpReadsAsSilenceNotAsAnEarlierLap) {
    // Fill more than one lap of the 4096-sample ring, so every cell holds old audio.
    std::uint64_t t = kFifoT0;
    for (int i = 0; i < 6; ++i, t += 20 * kMs) write(t, 0.9f);
    const std::int64_t end = fifo.writeAbs();
    write(t + 30 * kMs, 0.4f);  // 1440 samples beyond the written end: a gap, within half the ring
    EXPECT_EQ(fifo.writeAbs(), end + 1440 + 960);
    const auto gap = read(t + 10 * kMs, 480);
    for (float v : gap.left) ASSERT_FLOAT_EQ(v, 0.0f);
    EXPECT_FLOAT_EQ(read(t + 30 * kMs, 1).left[0], 0.4f);
}

TEST_F(FIFOTest, PositionsMoreThanOneRingBehindTheWrittenEndAreMissing) {
    std::uint64_t t = kFifoT0;
    for (int i = 0; i < 6; ++i, t += 20 * kMs) write(t, 0.1f * static_cast<float>(i + 1));
    // Written: 5760 samples; the ring holds the last 4096, from position 1664 on.
    const auto old = read(kFifoT0 + 30 * kMs, 4);  // position 1440
    EXPECT_FLOAT_EQ(old.left[0], 0.0f);
    EXPECT_EQ(fifo.underruns(), 1u);
    EXPECT_FLOAT_EQ(read(kFifoT0 + 40 * kMs, 1).left[0], 0.3f);  // position 1920
}

TEST_F(FIFOTest, ReadsReportAudioOrNotAtTheEdges) {
    const struct {
        const char* what;
        bool writeFirst;
        std::int64_t readOffsetNs;  // from kFifoT0
        std::size_t n;
        bool audio;
        std::uint32_t underruns;
    } cases[] = {
        {"before any write", false, 0, 64, false, 0},
        {"before the origin", true, -static_cast<std::int64_t>(5 * kMs), 64, false, 0},
        {"inside the written audio", true, static_cast<std::int64_t>(5 * kMs), 64, true, 0},
        {"past the written end", true, static_cast<std::int64_t>(30 * kMs), 64, true, 1},
        {"one missing sample", true, static_cast<std::int64_t>(30 * kMs), 1, false, 1},
        {"no samples", true, static_cast<std::int64_t>(30 * kMs), 0, true, 0},
    };
    for (const auto& c : cases) {
        fifo.reset(kFifoRate);
        if (c.writeFirst) write(kFifoT0, 0.5f);
        const auto r = read(static_cast<std::uint64_t>(static_cast<std::int64_t>(kFifoT0) + c.readOffsetNs), c.n);
        EXPECT_EQ(r.audio, c.audio) << c.what;
        EXPECT_EQ(fifo.underruns(), c.underruns) << c.what;
        if (!c.audio || c.readOffsetNs >= static_cast<std::int64_t>(20 * kMs)) {
            for (float v : r.left) EXPECT_FLOAT_EQ(v, 0.0f) << c.what;
        }
    }
}

TEST_F(FIFOTest, SyncErrorIsHowFarTheWrittenAudioReachesBeyondTheRead) {
    write(kFifoT0, 0.5f);
    write(kFifoT0 + 20 * kMs, 0.5f);
    read(kFifoT0 + 15 * kMs, 16);
    EXPECT_NEAR(fifo.syncErrorMs(), 25.0, 1e-9);
    read(kFifoT0 + 50 * kMs, 16);
    EXPECT_NEAR(fifo.syncErrorMs(), -10.0, 1e-9);
}

TEST_F(FIFOTest, ResetClearsEverythingAndKeepsTheRateUnlessANewOneIsGiven) {
    write(kFifoT0, 0.5f);
    read(kFifoT0 + 100 * kMs, 4);
    fifo.reset(0);
    EXPECT_FALSE(fifo.hasOrigin());
    EXPECT_EQ(fifo.writeAbs(), 0);
    EXPECT_EQ(fifo.underruns(), 0u);
    EXPECT_EQ(fifo.syncErrorMs(), 0.0);
    EXPECT_EQ(fifo.sampleRate(), kFifoRate);
    fifo.reset(44100.0);
    EXPECT_EQ(fifo.sampleRate(), 44100.0);
    EXPECT_FALSE(read(kFifoT0, 4).audio);
}

TEST_F(FIFOTest, ANonPositiveRateMeansTheFifosOwnRate) {
    std::vector<float> left(441, 0.5f), right(441, 0.5f);
    fifo.reset(44100.0);
    fifo.write(kFifoT0, left.data(), right.data(), 441, 0);
    fifo.write(kFifoT0 + 10 * kMs, left.data(), right.data(), 441, -1);
    EXPECT_EQ(fifo.writeAbs(), 882);
    EXPECT_EQ(fifo.sampleRate(), 44100.0);
}

}  // namespace
}  // namespace velvane::audio
