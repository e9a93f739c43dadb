// One channel's presentation times within a run: frames in a row keep the grid however late
// they come, a jump of the media time moves the grid forward once, and frames that would step
// back or come too late for the phones are dropped whole. Pure arithmetic, in tables.
#include "engine/channel_timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velvane::engine {
namespace {

using Verdict = ChannelTimeline::Verdict;

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kT0 = 10'000 * kMs;      // the run's first media time
constexpr std::uint64_t kDelay = 750 * kMs;

// One frame offered to the timeline: its media time and the time it comes, relative to kT0
// (media 0 given as none), and the delay then.
struct Offer {
    std::int64_t mediaMs;  // INT64_MIN: no media time
    std::int64_t nowMs;
    std::uint64_t delayNs = kDelay;
};
constexpr std::int64_t kNone = INT64_MIN;

struct Expect {
    Verdict verdict;
    std::int64_t presentationMs = 0;  // relative to kT0 + kDelay, when sent
    std::uint64_t forwardMs = 0;
    std::uint64_t skipped = 0;
};

std::uint64_t at(std::int64_t ms) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(kT0) + ms * 1'000'000); }

// Offers the frames in turn to the timeline, in run `run` (the first one as a new run's), and
// checks what becomes of each.
void expectSteps(ChannelTimeline& timeline, std::uint64_t run, const std::vector<Offer>& offers,
                 const std::vector<Expect>& expected) {
    ASSERT_EQ(offers.size(), expected.size());
    for (std::size_t i = 0; i < offers.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto& offer = offers[i];
        const auto media = offer.mediaMs == kNone ? 0 : at(offer.mediaMs);
        const auto step = timeline.plan(i > 0, media, at(offer.nowMs), offer.delayNs);
        timeline.commit(run, step);
        const auto& want = expected[i];
        EXPECT_EQ(step.verdict, want.verdict);
        if (want.verdict != Verdict::send) continue;
        EXPECT_EQ(step.presentationNs, at(want.presentationMs) + kDelay);
        EXPECT_EQ(step.forwardNs, want.forwardMs * kMs);
        EXPECT_EQ(step.skippedFrames, want.skipped);
    }
}

TEST(ChannelTimeline, FramesOfARunKeepTheGridMoveForwardOnceAndNeverBack) {
    struct Case {
        const char* name;
        std::vector<Offer> offers;
        std::vector<Expect> expected;
    };
    const auto sent = [](std::int64_t ms, std::uint64_t forward = 0, std::uint64_t skipped = 0) {
        return Expect{Verdict::send, ms, forward, skipped};
    };
    const std::vector<Case> cases{
        {"on time, 20 ms apart", {{0, 0}, {20, 20}, {40, 40}}, {sent(0), sent(20), sent(40)}},
        {"a 120 ms stall: the late burst keeps the grid",
         {{0, 0}, {20, 140}, {40, 141}, {60, 142}, {80, 143}, {100, 144}, {120, 145}, {140, 146}},
         {sent(0), sent(20), sent(40), sent(60), sent(80), sent(100), sent(120), sent(140)}},
        {"the source skipped 14 frames: one forward re-anchor",
         {{0, 0}, {20, 20}, {320, 320}, {340, 340}},
         {sent(0), sent(20), sent(320, 280, 14), sent(340)}},
        {"a jump that is not whole frames still moves forward once",
         {{0, 0}, {73, 73}, {93, 93}},
         {sent(0), sent(73, 53, 3), sent(93)}},
        {"a media time that steps back is dropped until it reaches the grid again",
         {{0, 0}, {20, 20}, {0, 40}, {20, 60}, {40, 80}, {60, 100}},
         {sent(0), sent(20), {Verdict::dropBehind}, {Verdict::dropBehind}, sent(40), sent(60)}},
        {"too late for the phones: dropped; the next frame in time moves the grid once",
         {{0, 0}, {20, 700}, {40, 700}, {60, 700}},
         {sent(0), {Verdict::dropLate}, sent(40, 20), sent(60)}},
        {"exactly the least lead is enough", {{0, 0}, {20, 690}}, {sent(0), sent(20)}},
        {"the delay shrinks by 100 ms: five frames dropped, then the grid goes on",
         {{0, 0}, {20, 20, 650 * kMs}, {40, 40, 650 * kMs}, {60, 60, 650 * kMs}, {80, 80, 650 * kMs},
          {100, 100, 650 * kMs}, {120, 120, 650 * kMs}},
         {sent(0), {Verdict::dropBehind}, {Verdict::dropBehind}, {Verdict::dropBehind}, {Verdict::dropBehind},
          {Verdict::dropBehind}, sent(20)}},
        {"the delay grows: one forward re-anchor", {{0, 0}, {20, 20, 800 * kMs}, {40, 40, 800 * kMs}},
         {sent(0), sent(70, 50), sent(90)}},
        {"a sub-millisecond change keeps the slot", {{0, 0}, {20, 20, kDelay + 400'000}}, {sent(0), sent(20)}},
        {"no media time: the next slot, however early",
         {{kNone, 0}, {kNone, 0}, {kNone, 0}, {kNone, 5}},
         {sent(0), sent(20), sent(40), sent(60)}},
        {"no media time: once the slot has passed, now",
         {{kNone, 0}, {kNone, 60}, {kNone, 80}},
         {sent(0), sent(60, 40), sent(80)}},
        {"the first frame too late is dropped, the first in time starts the run",
         {{0, 700}, {20, 700}, {40, 700}},
         {{Verdict::dropLate}, {Verdict::dropLate}, sent(40)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelTimeline timeline;
        expectSteps(timeline, 7, c.offers, c.expected);
    }
}

TEST(ChannelTimeline, ANewRunStartsAfreshAndThePlanChangesNothing) {
    ChannelTimeline timeline;
    timeline.commit(3, timeline.plan(true, at(0), at(0), kDelay));
    timeline.commit(3, timeline.plan(true, at(20), at(20), kDelay));
    // Asked twice, the same answer: plan() keeps nothing.
    const auto going = timeline.plan(true, at(0), at(40), kDelay);
    EXPECT_EQ(timeline.plan(true, at(0), at(40), kDelay).verdict, going.verdict);
    EXPECT_EQ(going.verdict, Verdict::dropBehind);
    // A media time after the old run's last frame, in a new run, is that run's first frame on a
    // grid of its own: not the old run's slot, no re-anchor, no skip counted.
    const auto fresh = timeline.plan(false, at(53), at(53), kDelay);
    ASSERT_EQ(fresh.verdict, Verdict::send);
    EXPECT_EQ(fresh.presentationNs, at(53) + kDelay);
    EXPECT_EQ(fresh.forwardNs, 0u);
    EXPECT_EQ(fresh.skippedFrames, 0u);
    timeline.commit(4, fresh);
    EXPECT_EQ(timeline.run(), 4u);
    EXPECT_EQ(timeline.plan(true, at(73), at(73), kDelay).presentationNs, at(73) + kDelay);
}

// Fault: a new run (a source switch) started its grid at its first frame's own time, which could
// lie within the old run's last frame: the phones played both sources at once for a moment. A
// new run's first frame plays no earlier than the old run's last frame ends.
TEST(ChannelTimeline, ANewRunNeverBeginsBeforeTheOldRunsLastFrameHasEnded) {
    struct Case {
        const char* name;
        std::vector<Offer> offers;  // of the new run, after the old run's frames at 0 and 20
        std::vector<Expect> expected;
    };
    const auto sent = [](std::int64_t ms) { return Expect{Verdict::send, ms}; };
    const Expect behind{Verdict::dropBehind};
    const std::vector<Case> cases{
        {"after the old run's end: its own time", {{45, 45}, {65, 65}}, {sent(45), sent(65)}},
        {"exactly at the end", {{40, 40}, {60, 60}}, {sent(40), sent(60)}},
        {"within the tolerance before the end: the end", {{39, 39}, {59, 59}}, {sent(40), sent(60)}},
        {"mid-period: dropped, the next frame starts the run", {{30, 40}, {50, 50}}, {behind, sent(50)}},
        {"the same instant as the old run's last frame", {{20, 20}, {40, 40}}, {behind, sent(40)}},
        {"earlier than the old run's last frame", {{5, 25}, {25, 25}, {45, 45}}, {behind, behind, sent(45)}},
        {"the delay shrank with the switch: dropped until past the end",
         {{20, 20, kDelay - 100 * kMs}, {40, 40, kDelay - 100 * kMs}, {60, 60, kDelay - 100 * kMs},
          {80, 80, kDelay - 100 * kMs}, {100, 100, kDelay - 100 * kMs}, {120, 120, kDelay - 100 * kMs},
          {140, 140, kDelay - 100 * kMs}},
         {behind, behind, behind, behind, behind, behind, sent(40)}},
        {"no media time: now, once past the end", {{kNone, 25}, {kNone, 45}}, {behind, sent(45)}},
        {"the delay grew with the switch: its own time", {{25, 25, kDelay + 50 * kMs}}, {sent(75)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelTimeline timeline;
        timeline.commit(1, timeline.plan(true, at(0), at(0), kDelay));
        timeline.commit(1, timeline.plan(true, at(20), at(20), kDelay));
        // A run's own grid: no re-anchor, no skip.
        expectSteps(timeline, 2, c.offers, c.expected);
    }
}

}  // namespace
}  // namespace velvane::engine
