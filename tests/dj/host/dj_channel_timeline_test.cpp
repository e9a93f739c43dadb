#include "dj/host/dj_channel_timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include "platform/helpers/nanoseconds.h"

namespace velvane::dj {
namespace {

using ::velvane::testing::kMs;
constexpr std::uint64_t kDelayNs = 400 * kMs;

TEST(RelayDelay, ClampsAndRounds) {
    struct Case {
        double ms;
        std::uint64_t ns;
    };
    const Case cases[] = {
        {100, 300 * kMs}, {2000, 1500 * kMs}, {750, 750 * kMs}, {300, 300 * kMs},
        {1500, 1500 * kMs}, {-5, 300 * kMs}, {std::nan(""), 300 * kMs}, {450.25, 450'250'000},
    };
    for (const auto& c : cases) EXPECT_EQ(clampedRelayDelayNs(c.ms), c.ns) << c.ms;
}

TEST(RelaySequenceStep, ForwardStepsUpToOneSecondContinueTheRun) {
    struct Case {
        std::optional<std::uint32_t> previous;
        std::uint32_t next;
        std::optional<std::uint32_t> step;
    };
    const Case cases[] = {
        {std::nullopt, 7, std::nullopt},  // first frame
        {7, 8, 1u},
        {7, 9, 2u},                       // one frame lost
        {7, 57, 50u},
        {7, 58, std::nullopt},            // over about 1 s: a pause or restart
        {7, 7, std::nullopt},             // repeated
        {7, 3, std::nullopt},             // backwards: the DJ restarted its numbering
        {0xFFFFFFFFu, 0, 1u},             // wraps at 32 bits
        {0xFFFFFFFEu, 1, 3u},
    };
    for (const auto& c : cases) EXPECT_EQ(relaySequenceStep(c.previous, c.next), c.step) << c.next;
}

TEST(RelayFrameOrder, CopiesOvertakenFramesAndNewRuns) {
    using enum RelayFrameOrder;
    struct Case {
        std::optional<std::uint32_t> previous;
        std::uint64_t recent;  // bit n: previous - n arrived
        std::uint32_t next;
        RelayFrameOrder order;
    };
    const Case cases[] = {
        {std::nullopt, 0, 7, newer},  // first frame
        {7, 0b1, 8, newer},
        {7, 0b1, 7, copy},            // repeated
        {7, 0b1, 6, overtaken},       // 6 was on its way
        {7, 0b11, 6, copy},           // 6 arrived already
        {57, 0b1, 7, overtaken},      // 50 behind
        {58, 0b1, 7, newer},          // further back: a new run of numbers
        {30, ~0ULL, 1, newer},        // the DJ's capture restarted: its numbering starts at 1
        {3, 0b1, 1, newer},           // a 1 is never late
        {1, 0b1, 1, copy},            // but a repeated 1 is a copy
        {2, 0b1, 0xFFFFFFFFu, overtaken},  // behind across the wrap
        {0xFFFFFFFFu, 0b1, 0, newer},
    };
    for (const auto& c : cases) EXPECT_EQ(relayFrameOrder(c.previous, c.recent, c.next), c.order) << c.next;
}

TEST(DJChannelTimeline, UnbrokenRunSitsExactlyOnTheGridWhateverTheJitter) {
    DJChannelTimeline timeline;
    const std::uint64_t origin = 5'000 * kMs;
    auto first = timeline.place(std::nullopt, origin, kDelayNs);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sequence, 1u);
    EXPECT_EQ(first->presentationNs, origin + kDelayNs);
    EXPECT_TRUE(first->reanchored);
    const std::int64_t jitterMs[] = {-9, 7, 0, 15, -3};
    DJChannelTimeline::Placement last{};
    for (std::uint32_t i = 2; i <= 51; ++i) {
        const std::uint64_t arrival = origin + (i - 1) * 20 * kMs + jitterMs[i % 5] * static_cast<std::int64_t>(kMs);
        const auto placed = timeline.place(1u, arrival, kDelayNs);
        ASSERT_TRUE(placed) << i;
        last = *placed;
        EXPECT_FALSE(last.reanchored) << i;
    }
    EXPECT_EQ(last.sequence, 51u);
    EXPECT_EQ(last.presentationNs, origin + 1'000 * kMs + kDelayNs);
    EXPECT_EQ(timeline.originNs(), origin);
}

TEST(DJChannelTimeline, ResetStartsANewRunAtSequenceOne) {
    DJChannelTimeline timeline;
    (void)timeline.place(std::nullopt, 1'000 * kMs, kDelayNs);
    (void)timeline.place(1u, 1'020 * kMs, kDelayNs);
    timeline.reset();
    EXPECT_EQ(timeline.hostSequence(), 0u);
    EXPECT_FALSE(timeline.originNs().has_value());
    auto placed = timeline.place(1u, 9'000 * kMs, kDelayNs);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->sequence, 1u);
    EXPECT_EQ(placed->presentationNs, 9'000 * kMs + kDelayNs);
}

TEST(DJChannelTimeline, SaturatesInsteadOfWrappingAtTheTopOfTheClock) {
    DJChannelTimeline timeline;
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    auto first = timeline.place(std::nullopt, top - 10 * kMs, kDelayNs);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->presentationNs, top);
    auto next = timeline.place(1u, top - 5 * kMs, kDelayNs);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->presentationNs, top);
}

// A DJ streaming through the relay: frames every 20 ms of the DJ's clock, arriving on the
// host's clock with a little jitter. Checks every relayed frame reaches guests with a lead
// between delay - 100 ms and delay + 250 ms, and that presentation times only go forward.
class RelayRun {
public:
    explicit RelayRun(double arrivalRate = 1.0, std::uint64_t delayNs = 300 * kMs)
        : rate_(arrivalRate), delayNs_(delayNs) {}

    // Sends `frames` frames; each is lost with probability lossRate.
    void stream(int frames, double lossRate = 0.0) {
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::uniform_int_distribution<int> jitter(-6, 6);
        for (int i = 0; i < frames; ++i) {
            ++djSequence_;
            djClockNs_ += 20 * kMs;
            if (uniform(random_) < lossRate) continue;
            const auto arrival = static_cast<std::uint64_t>(
                static_cast<double>(djClockNs_) * rate_ + static_cast<double>(jitter(random_)) * 1e6);
            place(arrival);
        }
    }
    // The DJ stops sending for a while; its numbering either keeps counting or stands still.
    void pause(std::uint64_t ns, bool numberingContinues) {
        djClockNs_ += ns;
        if (numberingContinues) djSequence_ += static_cast<std::uint32_t>(ns / (20 * kMs));
    }

    std::int64_t minLeadNs = std::numeric_limits<std::int64_t>::max();
    std::int64_t maxLeadNs = std::numeric_limits<std::int64_t>::min();
    int reanchors = 0;
    int placed = 0;
    int dropped = 0;
    int backwards = 0;  // frames presented no later than the frame before them

private:
    void place(std::uint64_t arrival) {
        const auto step = relaySequenceStep(lastSequence_, djSequence_);
        lastSequence_ = djSequence_;
        const auto result = timeline_.place(step, arrival, delayNs_);
        if (!result) {
            ++dropped;
            return;
        }
        const auto lead = static_cast<std::int64_t>(result->presentationNs) - static_cast<std::int64_t>(arrival);
        minLeadNs = std::min(minLeadNs, lead);
        maxLeadNs = std::max(maxLeadNs, lead);
        reanchors += result->reanchored ? 1 : 0;
        backwards += placed > 0 && result->presentationNs <= lastPresentationNs_ ? 1 : 0;
        lastPresentationNs_ = result->presentationNs;
        ++placed;
    }

    double rate_;
    std::uint64_t delayNs_;
    std::mt19937 random_{20261216};
    DJChannelTimeline timeline_;
    std::optional<std::uint32_t> lastSequence_;
    std::uint32_t djSequence_ = 1000;
    std::uint64_t djClockNs_ = 10'000 * kMs;
    std::uint64_t lastPresentationNs_ = 0;
};

void expectLeadWithinBounds(const RelayRun& run, std::uint64_t delayNs) {
    const auto delay = static_cast<std::int64_t>(delayNs);
    EXPECT_GE(run.minLeadNs, delay - static_cast<std::int64_t>(100 * kMs));
    EXPECT_LE(run.maxLeadNs, delay + static_cast<std::int64_t>(250 * kMs));
    EXPECT_EQ(run.backwards, 0);
}

TEST(DJChannelTimelineGaps, PauseAndResumeKeepTheLead) {
    for (const bool numberingContinues : {true, false}) {
        RelayRun run;
        run.stream(150);
        run.pause(2'000 * kMs, numberingContinues);
        run.stream(150);
        run.pause(120 * kMs, numberingContinues);  // shorter than the delay, longer than the margin
        run.stream(150);
        expectLeadWithinBounds(run, 300 * kMs);
        EXPECT_GE(run.reanchors, 2) << numberingContinues;
    }
}

TEST(DJChannelTimelineGaps, TwentyPercentRandomLossKeepsTheLead) {
    RelayRun run;
    run.stream(3000, 0.2);
    expectLeadWithinBounds(run, 300 * kMs);
    EXPECT_EQ(run.reanchors, 1);  // lost frames leave their slots empty; the grid never moves
}

TEST(DJChannelTimelineGaps, ADJClockTwoHundredPpmOffKeepsTheLead) {
    // Twenty minutes: 240 ms of drift, more than either margin allows. A slow DJ clock moves
    // the grid forward; a fast one loses single frames and never moves the grid back.
    for (const double rate : {1.0002, 0.9998}) {
        RelayRun run(rate, 750 * kMs);
        run.stream(60'000);
        expectLeadWithinBounds(run, 750 * kMs);
        if (rate > 1.0) {
            EXPECT_GE(run.reanchors, 2);
            EXPECT_EQ(run.dropped, 0);
        } else {
            EXPECT_EQ(run.reanchors, 1);
            EXPECT_GE(run.dropped, 1);
        }
    }
}

TEST(DJChannelTimeline, ATooEarlyFrameIsDroppedAndTheNextTakesItsSlot) {
    DJChannelTimeline timeline;
    const std::uint64_t origin = 1'000 * kMs;
    ASSERT_TRUE(timeline.place(std::nullopt, origin, kDelayNs));
    // The next frame arrives so early that its slot lies 201 ms beyond the bound's base.
    EXPECT_FALSE(timeline.place(1u, origin + 20 * kMs - 201 * kMs, kDelayNs));
    EXPECT_EQ(timeline.hostSequence(), 1u);
    const auto next = timeline.place(1u, origin + 20 * kMs, kDelayNs);
    EXPECT_EQ(next, (DJChannelTimeline::Placement{2, origin + 20 * kMs + kDelayNs, false}));
    // After lost frames, a dropped frame gives up only its own slot.
    EXPECT_FALSE(timeline.place(3u, origin - 200 * kMs, kDelayNs));
    EXPECT_EQ(timeline.place(1u, origin + 80 * kMs, kDelayNs),
              (DJChannelTimeline::Placement{5, origin + 80 * kMs + kDelayNs, false}));
    EXPECT_EQ(timeline.originNs(), origin);
}

// Where a frame overtaken on the way goes: its own slot while that is at least 20 ms ahead and
// the host numbers follow the DJ's back to it; otherwise nowhere. The grid never moves for it.
TEST(DJChannelTimeline, AnOvertakenFrameTakesItsOwnSlotWhileTheGridKnowsIt) {
    const std::uint64_t origin = 1'000 * kMs;
    // Frames 1, 2, 4, 5 in order (3 on its way), then whatever the case adds.
    const auto run = [&](const std::function<void(DJChannelTimeline&)>& more) {
        DJChannelTimeline timeline;
        (void)timeline.place(std::nullopt, origin, kDelayNs);
        (void)timeline.place(1u, origin + 20 * kMs, kDelayNs);
        (void)timeline.place(2u, origin + 60 * kMs, kDelayNs);
        (void)timeline.place(1u, origin + 80 * kMs, kDelayNs);
        if (more) more(timeline);
        return timeline;
    };
    struct Case {
        const char* what;
        std::function<void(DJChannelTimeline&)> more;
        std::uint32_t behind;
        std::uint64_t nowNs;
        std::optional<DJChannelTimeline::Placement> placed;
    };
    const Case cases[] = {
        {"in its slot", {}, 2, origin + 90 * kMs, DJChannelTimeline::Placement{3, origin + 40 * kMs + kDelayNs, false}},
        {"just 20 ms ahead", {}, 2, origin + 40 * kMs + kDelayNs - 20 * kMs,
         DJChannelTimeline::Placement{3, origin + 40 * kMs + kDelayNs, false}},
        {"less than 20 ms ahead", {}, 2, origin + 40 * kMs + kDelayNs - 19 * kMs, std::nullopt},
        {"before the run", {}, 4, origin + 90 * kMs, std::nullopt},
        {"after the grid moved forward, on the grid before",
         [&](DJChannelTimeline& t) { ASSERT_TRUE(t.place(1u, origin + 200 * kMs, kDelayNs)->reanchored); }, 3,
         origin + 210 * kMs, DJChannelTimeline::Placement{3, origin + 40 * kMs + kDelayNs, false}},
        {"after the numbering broke", [&](DJChannelTimeline& t) { (void)t.place(std::nullopt, origin + 100 * kMs, kDelayNs); },
         3, origin + 110 * kMs, std::nullopt},
        {"after a frame dropped as too early",
         [&](DJChannelTimeline& t) { ASSERT_FALSE(t.place(1u, origin - 300 * kMs, kDelayNs)); }, 3,
         origin + 90 * kMs, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DJChannelTimeline timeline = run(c.more);
        const auto before = std::make_pair(timeline.hostSequence(), timeline.originNs());
        EXPECT_EQ(timeline.placeLate(c.behind, c.nowNs, kDelayNs), c.placed);
        EXPECT_EQ(std::make_pair(timeline.hostSequence(), timeline.originNs()), before);
    }
    // A frame from another DJ's numbering has no slot once the timeline forgot it.
    auto forgot = run({});
    forgot.forgetLateFrames();
    EXPECT_EQ(forgot.placeLate(2, origin + 90 * kMs, kDelayNs), std::nullopt);
    EXPECT_TRUE(forgot.place(2u, origin + 120 * kMs, kDelayNs));
    EXPECT_EQ(forgot.placeLate(1, origin + 125 * kMs, kDelayNs),
              (DJChannelTimeline::Placement{6, origin + 100 * kMs + kDelayNs, false}));
}

TEST(DJChannelTimeline, ABreakNeverAnchorsBeforeTheLastFrame) {
    DJChannelTimeline timeline;
    const std::uint64_t origin = 1'000 * kMs;
    ASSERT_TRUE(timeline.place(std::nullopt, origin, kDelayNs));
    // Frames arriving 150 ms early: still within the bound.
    ASSERT_TRUE(timeline.place(1u, origin + 20 * kMs - 150 * kMs, kDelayNs));
    // The DJ's numbering restarts right away: the new run starts at the next slot, not now.
    EXPECT_EQ(timeline.place(std::nullopt, origin - 100 * kMs, kDelayNs),
              (DJChannelTimeline::Placement{3, origin + 40 * kMs + kDelayNs, true}));
    // Long after, a break anchors at the arrival again.
    EXPECT_EQ(timeline.place(std::nullopt, origin + 5'000 * kMs, kDelayNs),
              (DJChannelTimeline::Placement{4, origin + 5'000 * kMs + kDelayNs, true}));
}

}  // namespace
}  // namespace velvane::dj
