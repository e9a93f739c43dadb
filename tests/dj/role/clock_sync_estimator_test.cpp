#include "dj/role/clock_sync_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#include "platform/helpers/nanoseconds.h"

namespace velvane::dj {
namespace {

using ::velvane::testing::kMs;
constexpr std::uint64_t kS = 1'000'000'000;
constexpr std::uint64_t kStart = 1'000 * kS;

// A round trip that arrives at t3 with the given offset and round trip (the host answering at
// once). rtt must be even.
void addSample(ClockSyncEstimator& estimator, std::uint64_t t3, std::int64_t offset, std::uint64_t rtt) {
    const std::uint64_t t0 = t3 - rtt;
    const std::uint64_t host = static_cast<std::uint64_t>(static_cast<std::int64_t>(t0 + rtt / 2) + offset);
    estimator.addRoundTrip(t0, host, host, t3);
}

class EstimatorTest : public ::testing::Test {
protected:
    ClockSyncEstimator estimator{256, 24, 40};
};

TEST_F(EstimatorTest, TheFirstReplySetsTheOffsetExactly) {
    EXPECT_EQ(estimator.offsetAt(5), 0);
    estimator.addRoundTrip(100, 900, 950, 400);
    ASSERT_EQ(estimator.samples(), (std::vector<SyncSample>{{400, 675, 250}}));
    EXPECT_EQ(estimator.offsetAt(400), 675);
    EXPECT_EQ(estimator.offsetAt(400 + 60 * kS), 675);  // no drift measured yet
}

TEST_F(EstimatorTest, RoundTripsOfZeroOrLessOrOutOfRangeAreDiscarded) {
    estimator.addRoundTrip(100, 100, 500, 400);  // rtt = 300 - 400
    estimator.addRoundTrip(100, 100, 400, 400);  // rtt = 0
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    estimator.addRoundTrip(0, top, top, 1);      // an offset beyond 64 signed bits
    estimator.addRoundTrip(top, 0, 0, 0);        // a negative round trip of 2^64
    EXPECT_TRUE(estimator.samples().empty());
    EXPECT_EQ(estimator.offsetAt(std::numeric_limits<std::int64_t>::min()), 0);
}

TEST_F(EstimatorTest, SelectionPrefersRoundTripsUnderTheLimit) {
    addSample(estimator, kStart, 5'000, 60 * kMs);
    addSample(estimator, kStart + kS, 6'000, 80 * kMs);
    EXPECT_EQ(estimator.selectSamples().size(), 2u);  // nothing under 40 ms: all of them
    addSample(estimator, kStart + 2 * kS, 7'000, 30 * kMs);
    const auto selected = estimator.selectSamples();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].rttNs, 30 * kMs);
}

TEST_F(EstimatorTest, SelectionKeepsTheLowestAndHalfOfALargeWindow) {
    // Round trips of 1.0 to 2.0 ms: all within 2 ms of the best.
    for (std::uint64_t i = 0; i < 60; ++i) addSample(estimator, kStart + i * 500 * kMs, 0, 1 * kMs + (i % 50) * 20'000);
    EXPECT_EQ(estimator.selectSamples().size(), 30u);  // n / 2 once n is past 48
    const auto selected = estimator.selectSamples();
    for (std::size_t i = 1; i < selected.size(); ++i) EXPECT_LE(selected[i - 1].rttNs, selected[i].rttNs);
}

// Samples every `stepMs` whose offset grows by slopeNsPerS.
void addRamp(ClockSyncEstimator& estimator, int count, std::uint64_t stepMs, double slopeNsPerS) {
    for (int i = 0; i < count; ++i) {
        const std::uint64_t at = static_cast<std::uint64_t>(i) * stepMs * kMs;
        addSample(estimator, kStart + at, static_cast<std::int64_t>(slopeNsPerS * static_cast<double>(at) / 1e9), 2 * kMs);
    }
}

TEST(EstimatorDrift, IsMeasuredOnlyFromTwelveSamplesSpanningFifteenSeconds) {
    const struct {
        int count;
        std::uint64_t stepMs;
        bool measured;
    } cases[] = {
        {11, 2'000, false},  // 20 s, too few
        {12, 1'354, false},  // 14.9 s
        {12, 1'364, true},   // 15.0 s
    };
    for (const auto& c : cases) {
        ClockSyncEstimator estimator(256, 24, 40);
        addRamp(estimator, c.count, c.stepMs, 50'000);
        EXPECT_EQ(estimator.smoothSlope() != 0.0, c.measured) << c.count << " " << c.stepMs;
        if (c.measured) {
            EXPECT_NEAR(estimator.smoothSlope(), 50'000, 1'000);
        }
    }
}

TEST(EstimatorDrift, IsClampedToTwoHundredMicrosecondsPerSecond) {
    ClockSyncEstimator estimator(256, 24, 40);
    addRamp(estimator, 20, 1'000, 300'000);
    EXPECT_EQ(estimator.smoothSlope(), 200'000.0);
    ClockSyncEstimator falling(256, 24, 40);
    addRamp(falling, 20, 1'000, -300'000);
    EXPECT_EQ(falling.smoothSlope(), -200'000.0);
}

TEST_F(EstimatorTest, SmoothingMovesTowardsTheMedian) {
    addSample(estimator, kStart, 0, 2 * kMs);
    addSample(estimator, kStart + 10 * kS, 1'000'000, 2 * kMs);
    // The median of the two is 500,000; the offset moves 1 - e^(-10/8) of the way to it.
    const double expected = 500'000.0 * (1.0 - std::exp(-10.0 / 8.0));
    EXPECT_NEAR(estimator.smoothOffset(), expected, 1e-6);
    EXPECT_EQ(estimator.offsetAt(static_cast<std::int64_t>(kStart + 10 * kS)), std::llround(expected));
}

TEST_F(EstimatorTest, ASampleNotNewerThanTheLastUpdateIsStoredButIgnored) {
    addSample(estimator, kStart + 5 * kS, 1'000, 2 * kMs);
    addSample(estimator, kStart + 5 * kS, 9'000'000, 2 * kMs);
    addSample(estimator, kStart + 4 * kS, 9'000'000, 2 * kMs);
    EXPECT_EQ(estimator.samples().size(), 3u);
    EXPECT_EQ(estimator.smoothOffset(), 1'000.0);
}

TEST_F(EstimatorTest, SamplesOlderThanFortyFiveSecondsArePurged) {
    for (int i = 0; i < 10; ++i) addSample(estimator, kStart + static_cast<std::uint64_t>(i) * kS, 1'000, 2 * kMs);
    addSample(estimator, kStart + 9 * kS + 46 * kS, 2'000, 2 * kMs);
    EXPECT_EQ(estimator.samples().size(), 1u);
    // The estimate goes on from the smoothed state with the fresh window.
    EXPECT_GT(estimator.smoothOffset(), 1'000.0);
    EXPECT_LT(estimator.smoothOffset(), 2'000.0);
}

TEST_F(EstimatorTest, AWindowOfTwoHundredFiftySixSamplesWorstCase) {
    // Ten replies a second for 30 s: the window is capped at 256 and half of it is used.
    for (std::uint64_t i = 0; i < 300; ++i) {
        addSample(estimator, kStart + i * 100 * kMs, static_cast<std::int64_t>(i * 2'000), 2 * kMs + (i % 7) * 2);
    }
    EXPECT_EQ(estimator.samples().size(), 256u);
    EXPECT_EQ(estimator.samples().front().t3, kStart + 44 * 100 * kMs);
    EXPECT_EQ(estimator.selectSamples().size(), 128u);
    EXPECT_NEAR(estimator.smoothSlope(), 20'000, 1'000);

    estimator.reset();
    EXPECT_TRUE(estimator.samples().empty());
    EXPECT_EQ(estimator.offsetAt(0), 0);
    EXPECT_EQ(estimator.smoothSlope(), 0.0);
}

TEST(EstimatorTheilSen, OutliersDoNotMoveTheSlope) {
    std::vector<SyncSample> samples;
    for (std::uint64_t i = 0; i < 16; ++i) {
        samples.push_back({kStart + i * kS, static_cast<std::int64_t>(i * 10'000), 2 * kMs});
    }
    samples[3].offsetNs += 900'000;  // within the 1.5 ms band: kept, outvoted by the median
    samples[9].offsetNs -= 5'000'000;  // outside it: left out
    std::vector<std::int64_t> offsets;
    std::vector<double> slopes;
    const auto slope = ClockSyncEstimator::theilSenSlope(samples, offsets, slopes);
    ASSERT_TRUE(slope);
    EXPECT_NEAR(*slope, 10'000, 500);

    samples.resize(11);
    EXPECT_FALSE(ClockSyncEstimator::theilSenSlope(samples, offsets, slopes));
}

}  // namespace
}  // namespace velvane::dj
