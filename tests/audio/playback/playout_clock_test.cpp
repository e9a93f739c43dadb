// The playout clock: continuous stamps through reading jitter, resync on real jumps.

#include "audio/playback/playout_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>
#include "platform/helpers/nanoseconds.h"

namespace velvane::audio {
namespace {

using ::velvane::testing::kMs;

// Successive 480-frame (10 ms) requests at 48 kHz whose readings lie `offsets` from the
// stream's true timeline (which starts at 1 s), and the offsets from it of the times the
// clock gave.
std::vector<std::int64_t> clockErrors(PlayoutClock& clock, const std::vector<std::int64_t>& offsets) {
    std::vector<std::int64_t> errors;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::uint64_t truth = 1000 * kMs + i * 10 * kMs;
        const auto at = clock.next(truth + static_cast<std::uint64_t>(offsets[i]), 480, 48000.0);
        errors.push_back(static_cast<std::int64_t>(at - truth));
    }
    return errors;
}

constexpr std::int64_t kMsSigned = 1'000'000;

TEST(PlayoutClockTest, StrayReadingsLeaveTheTimelineAlone) {
    const struct {
        const char* why;
        std::vector<std::int64_t> offsets;  // ms
    } cases[] = {
        {"jitter within the tolerance", {0, 1, -1, 2, -2, 1, 0, -1, 2, 1, -2, 0, 1}},
        {"readings held up on a busy machine, four in a row", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 5, 7, 6, 0, 0, 0}},
        {"held up now and then", {0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 8, 0, 0, 7, 6, 0, 0, 0, 5, 0, 0}},
        {"early ones too", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -6, -5, 0, -7, -6, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        PlayoutClock clock;
        std::vector<std::int64_t> offsets;
        for (auto ms : c.offsets) offsets.push_back(ms * kMsSigned);
        for (auto error : clockErrors(clock, offsets)) EXPECT_EQ(error, 0) << c.why;
        EXPECT_EQ(clock.resyncs(), 0u) << c.why;
    }
}

TEST(PlayoutClockTest, ReadingsThatPartForGoodMoveTheTimelineByTheirMedian) {
    // Ten on time, then the stream is heard about 5 ms later (the server stalled it) or 3 ms
    // earlier: the clock moves once five of the nine readings agree, by their median.
    const struct {
        const char* why;
        std::vector<double> shiftMs;  // after the first ten
        std::size_t movesAt;           // index of the reading that moves the clock
        double movedByMs;
    } cases[] = {
        {"later", {5.0, 5.4, 4.6, 5.2, 4.8, 5.1, 4.9, 5.3}, 14, 4.6},
        {"earlier", {-3.0, -3.2, -2.8, -3.1, -2.9, -3.0, -3.0}, 14, -2.8},
    };
    for (const auto& c : cases) {
        PlayoutClock clock;
        std::vector<std::int64_t> offsets(10, 0);
        for (double ms : c.shiftMs) offsets.push_back(std::llround(ms * 1e6));
        const auto errors = clockErrors(clock, offsets);
        for (std::size_t i = 0; i < errors.size(); ++i) {
            const std::int64_t expected = i < c.movesAt ? 0 : static_cast<std::int64_t>(std::llround(c.movedByMs * 1e6));
            EXPECT_EQ(errors[i], expected) << c.why << " reading " << i;
        }
        EXPECT_EQ(clock.resyncs(), 1u) << c.why;
    }
}

TEST(PlayoutClockTest, FractionalDurationsDoNotDrift) {
    PlayoutClock clock;
    // One frame at 48 kHz lasts 20833.33 ns: 48000 one-frame requests add up to exactly 1 s.
    std::uint64_t t = 0;
    const std::uint64_t start = clock.next(0, 1, 48000.0);
    for (int i = 1; i <= 48000; ++i) {
        const auto now = static_cast<std::uint64_t>(std::llround(i * 1e9 / 48000.0));
        t = clock.next(now, 1, 48000.0);
    }
    EXPECT_EQ(t - start, 1'000'000'000u);
    EXPECT_EQ(clock.resyncs(), 0u);
}

TEST(PlayoutClockTest, ResetForgetsTheTimeline) {
    PlayoutClock clock;
    EXPECT_EQ(clock.next(10 * kMs, 480, 48000.0), 10 * kMs);
    clock.reset();
    EXPECT_EQ(clock.next(510 * kMs, 480, 48000.0), 510 * kMs);
    EXPECT_EQ(clock.resyncs(), 0u);
}

}  // namespace
}  // namespace velvane::audio
