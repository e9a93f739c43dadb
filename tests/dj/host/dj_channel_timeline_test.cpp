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
        {3, 0b101, 1, newer},         // so does a second 1, however soon
        {3, 0b1, 1, overtaken},       // but the run's own 1 may come after 2 and 3
        {1, 0b1, 1, copy},            // and a repeated 1 is a copy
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
// host's clock with a little jitter. Checks every relayed frame's lead (presentation - arrival)
// and that presentation times only go forward.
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
    enum class Pause : std::uint8_t {
        numberingGoesOn,  // the DJ's numbering kept counting (its frames were lost)
        announced,        // the DJ paused its sending: the caller breaks its numbering
        stalled,          // its frames stood still upstream, unannounced
    };
    void pause(std::uint64_t ns, Pause kind) {
        djClockNs_ += ns;
        if (kind == Pause::numberingGoesOn) djSequence_ += static_cast<std::uint32_t>(ns / (20 * kMs));
        breakNext_ = kind == Pause::announced;
    }

    std::int64_t minLeadNs = std::numeric_limits<std::int64_t>::max();
    std::int64_t maxLeadNs = std::numeric_limits<std::int64_t>::min();
    int reanchors = 0;
    int placed = 0;
    int dropped = 0;
    int backwards = 0;  // frames presented no later than the frame before them
    const DJChannelTimeline& timeline() const { return timeline_; }

private:
    void place(std::uint64_t arrival) {
        auto step = relaySequenceStep(lastSequence_, djSequence_);
        if (breakNext_) step.reset();
        breakNext_ = false;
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
    bool breakNext_ = false;
};

// Within the slack, every frame reaches guests with the delay's lead: the grid follows what
// persists and nothing else.
void expectLeadWithinBounds(const RelayRun& run, std::uint64_t delayNs, std::uint64_t slackNs = 10 * kMs) {
    const auto delay = static_cast<std::int64_t>(delayNs);
    EXPECT_GE(run.minLeadNs, delay - static_cast<std::int64_t>(kRelayLateFloorNs + slackNs));
    EXPECT_LE(run.maxLeadNs, delay + static_cast<std::int64_t>(kRelayEarlyFloorNs + slackNs));
    EXPECT_EQ(run.backwards, 0);
}

TEST(DJChannelTimelineGaps, PausesKeepTheLead) {
    using enum RelayRun::Pause;
    struct Case {
        RelayRun::Pause kind;
        std::uint64_t pauseNs;
        int reanchors;  // the run's start included
        int minDropped, maxDropped;
        std::uint64_t slackNs;  // below delay - the late floor, until the grid follows
    };
    const Case cases[] = {
        {numberingGoesOn, 2'000 * kMs, 2, 0, 0, 10 * kMs},  // a step over 1 s breaks the numbering
        {numberingGoesOn, 120 * kMs, 1, 0, 0, 10 * kMs},    // lost frames keep their slots
        {announced, 2'000 * kMs, 2, 0, 0, 10 * kMs},
        {announced, 120 * kMs, 2, 0, 0, 10 * kMs},
        // Unannounced, longer than the delay: frames miss their slots until three of them span
        // 40 ms of arrivals (give or take the jitter), then the grid moves. Shorter: the lead is
        // 120 ms short for a block of frames, then the grid moves as far.
        {stalled, 2'000 * kMs, 2, 2, 3, 10 * kMs},
        {stalled, 120 * kMs, 2, 0, 0, 60 * kMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        SCOPED_TRACE(c.pauseNs);
        RelayRun run;
        run.stream(150);
        run.pause(c.pauseNs, c.kind);
        run.stream(150);
        expectLeadWithinBounds(run, 300 * kMs, c.slackNs);
        EXPECT_EQ(run.reanchors, c.reanchors);
        EXPECT_GE(run.dropped, c.minDropped);
        EXPECT_LE(run.dropped, c.maxDropped);
    }
}

TEST(DJChannelTimelineGaps, TwentyPercentRandomLossKeepsTheLead) {
    RelayRun run;
    run.stream(3000, 0.2);
    expectLeadWithinBounds(run, 300 * kMs);
    EXPECT_EQ(run.reanchors, 1);  // lost frames leave their slots empty; the grid never moves
}

TEST(DJChannelTimelineGaps, ADJClockTwoHundredPpmOffKeepsTheLead) {
    // Twenty minutes: 240 ms of drift, more than either floor allows. A slow DJ clock moves the
    // grid forward; a fast one loses single frames and never moves the grid back.
    for (const double rate : {1.0002, 0.9998}) {
        SCOPED_TRACE(rate);
        RelayRun run(rate, 750 * kMs);
        run.stream(60'000);
        // The grid follows by whole blocks of frames: give or take a block's jitter.
        expectLeadWithinBounds(run, 750 * kMs, 20 * kMs);
        if (rate > 1.0) {
            EXPECT_GE(run.timeline().counts().moves, 2u);
            EXPECT_EQ(run.dropped, 0);
        } else {
            EXPECT_EQ(run.reanchors, 1);
            EXPECT_GE(run.dropped, 1);
        }
    }
}

TEST(DJChannelTimeline, AFrameMoreThanTwiceTheDelayAheadIsDroppedAndTheNextTakesItsSlot) {
    DJChannelTimeline timeline;
    const std::uint64_t origin = 1'000 * kMs;
    ASSERT_TRUE(timeline.place(std::nullopt, origin, kDelayNs));
    // The next frame arrives so early that its slot lies 2 x delay + 1 ms ahead.
    EXPECT_FALSE(timeline.place(1u, origin + 20 * kMs - kDelayNs - 1 * kMs, kDelayNs));
    EXPECT_EQ(timeline.hostSequence(), 1u);
    const auto next = timeline.place(1u, origin + 20 * kMs - kDelayNs, kDelayNs);  // exactly 2 x delay
    EXPECT_EQ(next, (DJChannelTimeline::Placement{2, origin + 20 * kMs + kDelayNs, false}));
    // After lost frames, a dropped frame gives up only its own slot.
    EXPECT_FALSE(timeline.place(3u, origin + 80 * kMs - kDelayNs - 1 * kMs, kDelayNs));
    EXPECT_EQ(timeline.place(1u, origin + 80 * kMs, kDelayNs),
              (DJChannelTimeline::Placement{5, origin + 80 * kMs + kDelayNs, false}));
    EXPECT_EQ(timeline.originNs(), origin);
    EXPECT_EQ(timeline.counts(), (DJChannelTimeline::Counts{0, 2, 0}));
}

// Fault: a frame arriving 80 ms later than the run's first moved the grid forward to its own
// arrival, so 0-200 ms of jitter moved it a few times every 10 s, each time a gap of 100 ms and
// more, and the frames after such a move that came early again were dropped.
TEST(DJChannelTimeline, JitterInsideTheLeadNeverMovesTheGrid) {
    for (const std::uint64_t delayNs : {300 * kMs, 750 * kMs}) {
        SCOPED_TRACE(delayNs);
        DJChannelTimeline timeline;
        std::mt19937 random(771);
        std::uniform_int_distribution<std::uint64_t> jitterMs(0, 200);
        const std::uint64_t start = 10'000 * kMs;
        const std::uint64_t first = start + jitterMs(random) * kMs;
        ASSERT_TRUE(timeline.place(std::nullopt, first, delayNs));
        // Frames in order, each 0-200 ms late (the way reorders none here: see placeLate).
        std::uint64_t lastArrival = 0;
        for (std::uint32_t n = 1; n < 1500; ++n) {
            const std::uint64_t arrival = std::max(lastArrival, start + n * 20 * kMs + jitterMs(random) * kMs);
            lastArrival = arrival;
            const auto placed = timeline.place(1u, arrival, delayNs);
            ASSERT_TRUE(placed) << n;
            ASSERT_EQ(placed->presentationNs, *timeline.originNs() + n * 20 * kMs + delayNs) << n;
        }
        EXPECT_EQ(timeline.counts(), (DJChannelTimeline::Counts{}));
        EXPECT_EQ(timeline.originNs(), first);
    }
}

// The grid follows a lasting change of the way, never a passing one.
TEST(DJChannelTimeline, FramesThatKeepComingLateOrEarlyMoveTheGrid) {
    const std::uint64_t origin = 1'000 * kMs;
    struct Case {
        const char* what;
        std::int64_t lateByMs;  // every frame after the first, against the first
        int frames;
        DJChannelTimeline::Counts counts;
        std::int64_t lastLeadMs;  // of the last frame placed, less the delay
    };
    const Case cases[] = {
        // A block of frames all 100 ms late: the grid moves 100 ms forward at the block's end.
        {"all 100 ms late", 100, 60, {1, 0, 0}, 0},
        {"all 79 ms late", 79, 200, {}, -79},
        // All 250 ms early: the next frame after each block gives its slot back.
        {"all 250 ms early", -250, 103, {0, 2, 0}, 250 - 40},
        {"all 199 ms early", -199, 200, {}, 199},
        // Later than the slot: two go, the third (40 ms of arrivals on) moves the grid.
        {"all past their slots", 420, 10, {1, 0, 2}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DJChannelTimeline timeline;
        ASSERT_TRUE(timeline.place(std::nullopt, origin, kDelayNs));
        std::optional<DJChannelTimeline::Placement> last;
        std::uint64_t lastArrival = 0;
        for (int n = 1; n <= c.frames; ++n) {
            lastArrival = origin + static_cast<std::uint64_t>(n * 20 + c.lateByMs) * kMs;
            if (auto placed = timeline.place(1u, lastArrival, kDelayNs)) last = placed;
        }
        EXPECT_EQ(timeline.counts(), c.counts);
        ASSERT_TRUE(last);
        EXPECT_EQ(static_cast<std::int64_t>(last->presentationNs - lastArrival) - static_cast<std::int64_t>(kDelayNs),
                  c.lastLeadMs * static_cast<std::int64_t>(kMs));
    }
}

// Late frames that arrive together, as after the link stalled, only drop: the grid stays for the
// frames after them.
TEST(DJChannelTimeline, ABacklogPastItsSlotsDropsWithoutMovingTheGrid) {
    DJChannelTimeline timeline;
    const std::uint64_t origin = 1'000 * kMs;
    ASSERT_TRUE(timeline.place(std::nullopt, origin, kDelayNs));
    // Frames 1..59 held up 1.2 s, all arriving within 1 ms: those whose slots passed go.
    const std::uint64_t release = origin + 1'200 * kMs;
    int placed = 0;
    for (std::uint32_t n = 1; n < 60; ++n) {
        placed += timeline.place(1u, release + n * 10'000, kDelayNs) ? 1 : 0;
    }
    EXPECT_EQ(timeline.counts().moves, 0u);
    EXPECT_EQ(timeline.counts().late, 59u - static_cast<std::uint64_t>(placed));
    EXPECT_GT(placed, 15);
    const auto next = timeline.place(1u, origin + 60 * 20 * kMs + 5 * kMs, kDelayNs);
    EXPECT_EQ(next, (DJChannelTimeline::Placement{61, origin + 60 * 20 * kMs + kDelayNs, false}));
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
        {"late within the lead, the grid stays",
         [&](DJChannelTimeline& t) { ASSERT_FALSE(t.place(1u, origin + 200 * kMs, kDelayNs)->reanchored); }, 3,
         origin + 210 * kMs, DJChannelTimeline::Placement{3, origin + 40 * kMs + kDelayNs, false}},
        {"after the grid moved forward",
         [&](DJChannelTimeline& t) {
             // 100 ms late for two blocks, 101 on its way: the grid moves at 103.
             for (int n = 6; n <= 105; ++n) {
                 if (n != 101) (void)t.place(n == 102 ? 2u : 1u, origin + (n * 20 + 100) * kMs, kDelayNs);
             }
             ASSERT_EQ(t.counts().moves, 1u);
         },
         4, origin + 2'205 * kMs, std::nullopt},  // its slot (origin + 2 s + delay) is still ahead
        {"after the numbering broke", [&](DJChannelTimeline& t) { (void)t.place(std::nullopt, origin + 100 * kMs, kDelayNs); },
         3, origin + 110 * kMs, std::nullopt},
        {"after a frame dropped as too early",
         [&](DJChannelTimeline& t) { ASSERT_FALSE(t.place(1u, origin - 400 * kMs, kDelayNs)); }, 3,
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
