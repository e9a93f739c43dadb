#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(ClockTest, MonotonicNowIsTheSteadyClockTimeLine) {
    // Queues wait on steady_clock for HostNanos due times, so the two must be one clock.
    const HostNanos before = monotonicNowNs();
    const auto steady = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    const HostNanos after = systemHostClock().nowNs();
    EXPECT_LE(before, static_cast<HostNanos>(steady.count()));
    EXPECT_LE(static_cast<HostNanos>(steady.count()), after);
}

TEST(ClockTest, SystemWallClockIsTheSystemClock) {
    const auto before = std::chrono::system_clock::now();
    const auto wall = systemWallClock().now();
    const auto after = std::chrono::system_clock::now();
    EXPECT_LE(before, wall);
    EXPECT_LE(wall, after);
}

TEST(ManualClockTest, HostAndWallTimeMoveTogether) {
    const WallTime startWall{std::chrono::seconds{1'800'000'000}};
    ManualClock clock(5'000, startWall);
    EXPECT_EQ(clock.nowNs(), 5'000u);
    EXPECT_EQ(clock.now(), startWall);

    clock.advance(1500ms);
    EXPECT_EQ(clock.nowNs(), 5'000u + 1'500'000'000u);
    EXPECT_EQ(clock.now(), startWall + 1500ms);

    clock.setNowNs(5'000u + 10'000'000'000u);
    EXPECT_EQ(clock.now(), startWall + 10s);

    // A date change moves only the wall clock, and later advances keep the new date.
    const WallTime nextDay = startWall + 24h;
    clock.setWall(nextDay);
    EXPECT_EQ(clock.nowNs(), 5'000u + 10'000'000'000u);
    EXPECT_EQ(clock.now(), nextDay);
    clock.advance(1s);
    EXPECT_EQ(clock.now(), nextDay + 1s);
}

}  // namespace
}  // namespace velvane::platform
