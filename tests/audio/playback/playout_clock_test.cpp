// The playout clock: continuous stamps through latency jitter, resync on real jumps.

#include "audio/playback/playout_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include "platform/helpers/nanoseconds.h"

namespace velvane::audio {
namespace {

using ::velvane::testing::kMs;

TEST(PlayoutClockTest, RequestsFollowEachOtherThroughMeasurementJitter) {
    PlayoutClock clock;
    // {now, measured latency} for successive 480-frame (10 ms) requests at 48 kHz, and the
    // playout time expected for each.
    const struct {
        std::uint64_t now;
        std::optional<std::uint64_t> latency;
        std::uint64_t expected;
        const char* why;
    } steps[] = {
        {1000 * kMs, 40 * kMs, 1040 * kMs, "first request: the measurement"},
        {1010 * kMs, 40 * kMs + 700'000, 1050 * kMs, "0.7 ms of jitter: extrapolated"},
        {1020 * kMs, 40 * kMs - 1'900'000, 1060 * kMs, "-1.9 ms: still extrapolated"},
        {1030 * kMs, 45 * kMs, 1075 * kMs, "5 ms off (an underrun): the measurement"},
        {1041 * kMs, 44 * kMs, 1085 * kMs, "continues from the new timeline"},
        {1050 * kMs, std::nullopt, 1050 * kMs, "no timing: now, a resync"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(clock.next(step.now, step.latency, 480, 48000.0), step.expected) << step.why;
    }
    EXPECT_EQ(clock.resyncs(), 2u);
}

TEST(PlayoutClockTest, FractionalDurationsDoNotDrift) {
    PlayoutClock clock;
    // One frame at 48 kHz lasts 20833.33 ns: 48000 one-frame requests add up to exactly 1 s.
    std::uint64_t t = 0;
    const std::uint64_t start = clock.next(0, 0, 1, 48000.0);
    for (int i = 1; i <= 48000; ++i) {
        const auto now = static_cast<std::uint64_t>(std::llround(i * 1e9 / 48000.0));
        t = clock.next(now, 0, 1, 48000.0);
    }
    EXPECT_EQ(t - start, 1'000'000'000u);
    EXPECT_EQ(clock.resyncs(), 0u);
}

TEST(PlayoutClockTest, ResetForgetsTheTimeline) {
    PlayoutClock clock;
    EXPECT_EQ(clock.next(0, 10 * kMs, 480, 48000.0), 10 * kMs);
    clock.reset();
    EXPECT_EQ(clock.next(500 * kMs, 10 * kMs, 480, 48000.0), 510 * kMs);
    EXPECT_EQ(clock.resyncs(), 0u);
}

}  // namespace
}  // namespace velvane::audio
