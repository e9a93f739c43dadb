// The host's DJ seats (main queue) and channel timelines (audio queue) together, as the engine
// runs them: each call on its owner's queue, and the first frame of a run reported to the seats
// as the relay does.
#include "dj/host/host_dj_seats.h"
#include "dj/host/host_dj_timelines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/clock.h"
#include "platform/thread_queue.h"
#include "platform/virtual_time_loop.h"
#include "platform/helpers/nanoseconds.h"

namespace velvane::dj {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneAudioFrame;
constexpr auto kRed = VelvaneChannel::red;
constexpr auto kGreen = VelvaneChannel::green;
constexpr auto kBlue = VelvaneChannel::blue;
using ::velvane::testing::kMs;

Uuid djID(std::uint8_t n) {
    Uuid::Bytes bytes{};
    bytes[15] = n;
    return Uuid(bytes);
}

VelvaneAudioFrame frame(std::uint32_t djSequence) {
    VelvaneAudioFrame f;
    f.channel = 2;
    f.codec = 1;
    f.sequence = djSequence;
    f.presentationNs = 123;  // the DJ's own stamp: the relay ignores it
    f.pcm = {7, 8, 9};
    return f;
}

// Runs fn on the queue and hands back what it returns.
template <class Fn>
auto runOn(platform::TaskQueue& queue, Fn fn) {
    using R = std::invoke_result_t<Fn>;
    if constexpr (std::is_void_v<R>) {
        queue.sync(fn);
    } else {
        std::optional<R> out;
        queue.sync([&] { out.emplace(fn()); });
        return std::move(*out);
    }
}

// The seats on a main queue and the timelines on an audio queue of one virtual-time loop, with
// the boards between them. Each method runs on the owner's queue.
class HostDJ {
public:
    explicit HostDJ(platform::VirtualTimeLoop& loop)
        : main_(loop.makeQueue("com.corvant.velvane.test.main")),
          audio_(loop.makeQueue("com.corvant.velvane.test.audio")),
          seats_(main_, loop.clock(), loop.clock(), board_, heard_),
          timelines_(audio_, loop.clock(), board_, heard_) {}

    template <class Fn>
    auto onMain(Fn fn) {
        return runOn(main_, [&] { return fn(seats_); });
    }
    template <class Fn>
    auto onAudio(Fn fn) {
        return runOn(audio_, [&] { return fn(timelines_); });
    }

    void reset() { onMain([](HostDJSeats& s) { s.reset(); }); }
    DJHelloOutcome hello(const Uuid& id, std::string name) {
        return onMain([&](HostDJSeats& s) { return s.hello(id, name); });
    }
    auto approve(const Uuid& id, std::optional<VelvaneChannel> preferred) {
        return onMain([&](HostDJSeats& s) { return s.approve(id, preferred); });
    }
    auto reassign(const Uuid& id, VelvaneChannel target) {
        return onMain([&](HostDJSeats& s) { return s.reassign(id, target); });
    }
    auto find(const Uuid& id) { return onMain([&](HostDJSeats& s) { return s.find(id); }); }
    auto djOnChannel(std::optional<VelvaneChannel> c) { return onMain([&](HostDJSeats& s) { return s.djOnChannel(c); }); }
    auto occupiedChannels() { return onMain([](HostDJSeats& s) { return s.occupiedChannels(); }); }
    auto assignedDJs() { return onMain([](HostDJSeats& s) { return s.assignedDJs(); }); }
    auto removeDJ(const Uuid& id) { return onMain([&](HostDJSeats& s) { return s.removeDJ(id); }); }
    auto removeDJOnChannel(VelvaneChannel c) { return onMain([&](HostDJSeats& s) { return s.removeDJOnChannel(c); }); }
    void touch(const Uuid& id) { onMain([&](HostDJSeats& s) { s.touch(id); }); }
    auto setSendPaused(const Uuid& id, bool paused) {
        return onMain([&](HostDJSeats& s) { return s.setSendPaused(id, paused); });
    }
    auto setNowPlaying(const Uuid& id, std::string_view text) {
        return onMain([&](HostDJSeats& s) { return s.setNowPlaying(id, text); });
    }
    auto requestChannel(const Uuid& id, VelvaneChannel c) {
        return onMain([&](HostDJSeats& s) { return s.requestChannel(id, c); });
    }
    auto setAcceptingRequests(const Uuid& id, bool accepting) {
        return onMain([&](HostDJSeats& s) { return s.setAcceptingRequests(id, accepting); });
    }
    void clearRequestedChannel(const Uuid& id) { onMain([&](HostDJSeats& s) { s.clearRequestedChannel(id); }); }
    bool isLive(VelvaneChannel c) { return onMain([&](HostDJSeats& s) { return s.isLive(c); }); }
    bool isChannelPaused(VelvaneChannel c) { return onMain([&](HostDJSeats& s) { return s.isChannelPaused(c); }); }
    auto refreshLiveness(std::uint64_t nowNs) { return onMain([&](HostDJSeats& s) { return s.refreshLiveness(nowNs); }); }
    auto staleDJs(std::uint64_t nowNs, std::chrono::nanoseconds threshold) {
        return onMain([&](HostDJSeats& s) { return s.staleDJs(nowNs, threshold); });
    }
    auto lastAudioNs(const Uuid& id) { return onMain([&](HostDJSeats& s) { return s.lastAudioNs(id); }); }

    // One frame through the timelines; a frame that starts a run is reported to the seats.
    std::optional<HostDJTimelines::Retimed> retime(const Uuid& id, VelvaneAudioFrame f, std::uint64_t nowNs,
                                                   double delayMs) {
        auto retimed = onAudio([&](HostDJTimelines& t) { return t.retime(id, std::move(f), nowNs, delayMs); });
        if (retimed && !retimed->wasLive) {
            onMain([&](HostDJSeats& s) { return s.audioStarted(id, retimed->frame.channel); });
        }
        return retimed;
    }
    std::optional<DJRelayFrame> relay(const Uuid& id, VelvaneAudioFrame f, std::uint64_t nowNs, double delayMs) {
        auto retimed = retime(id, std::move(f), nowNs, delayMs);
        if (!retimed) return std::nullopt;
        return std::move(retimed->frame);
    }
    auto hostSequence(VelvaneChannel c) { return onAudio([&](HostDJTimelines& t) { return t.hostSequence(c); }); }
    auto paceOriginNs(VelvaneChannel c) { return onAudio([&](HostDJTimelines& t) { return t.paceOriginNs(c); }); }
    auto droppedFrames() { return onAudio([](HostDJTimelines& t) { return t.droppedFrames(); }); }

    [[nodiscard]] std::shared_ptr<const DJSeatMap> seatMap() const { return board_.load(); }
    HostDJSeats& seatsOffTheirQueue() { return seats_; }

private:
    platform::TaskQueue& main_;
    platform::TaskQueue& audio_;
    DJSeatBoard board_;
    DJHeardAudioBoard heard_;
    HostDJSeats seats_;
    HostDJTimelines timelines_;
};

class HostDJTest : public ::testing::Test {
protected:
    Uuid addDJ(std::uint8_t n, std::string name = {}) {
        const Uuid id = djID(n);
        EXPECT_EQ(djs.hello(id, name.empty() ? "DJ " + std::to_string(n) : name), DJHelloOutcome::added);
        return id;
    }
    Uuid approvedDJ(std::uint8_t n, std::optional<VelvaneChannel> preferred = std::nullopt) {
        const Uuid id = addDJ(n);
        EXPECT_TRUE(djs.approve(id, preferred).ok());
        return id;
    }
    std::optional<DJRelayFrame> relayNow(const Uuid& id, std::uint32_t djSequence, double delayMs = 400) {
        return djs.relay(id, frame(djSequence), clock.nowNs(), delayMs);
    }

    platform::VirtualTimeLoop loop;
    platform::ManualClock& clock = loop.clock();
    HostDJ djs{loop};
};

TEST_F(HostDJTest, ApproveGivesRedThenGreenThenBlueThenNoFreeChannel) {
    const std::optional<VelvaneChannel> expected[] = {kRed, kGreen, kBlue};
    for (std::uint8_t n = 0; n < 3; ++n) {
        auto given = djs.approve(addDJ(n), std::nullopt);
        ASSERT_TRUE(given.ok());
        EXPECT_EQ(*given, expected[n]);
    }
    const Uuid fourth = addDJ(3);
    auto refused = djs.approve(fourth, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), DJDecisionReason::noFreeChannel);
    EXPECT_EQ(djs.find(fourth)->status, DJLinkStatus::pending);

    auto unknown = djs.approve(djID(99), kRed);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), DJDecisionReason::hostDenied);
}

// Hellos carry ids anyone can make up: the seats keep at most kMaxPendingDJs waiting. Those
// waiting (and the seated) are still heard; a newcomer gets in once one of them has gone.
TEST_F(HostDJTest, AtMostEightDJsWaitAndANewcomerGetsInWhenOneLeaves) {
    constexpr auto kMax = HostDJSeats::kMaxPendingDJs;
    const Uuid seated = approvedDJ(200);
    std::vector<Uuid> waiting;
    for (std::uint8_t n = 0; n < kMax; ++n) waiting.push_back(addDJ(n));
    EXPECT_EQ(djs.onMain([](HostDJSeats& s) { return s.pendingCount(); }), kMax);

    for (std::uint8_t n = 100; n < 150; ++n) EXPECT_EQ(djs.hello(djID(n), "Spoof"), DJHelloOutcome::refused);
    EXPECT_FALSE(djs.find(djID(100)));
    EXPECT_EQ(djs.onMain([](HostDJSeats& s) { return s.roster().size(); }), kMax + 1);

    clock.advance(3s);
    EXPECT_EQ(djs.hello(waiting[0], "Renamed"), DJHelloOutcome::refreshed);
    EXPECT_EQ(djs.hello(seated, "Seated"), DJHelloOutcome::refreshed);
    EXPECT_EQ(djs.find(waiting[0])->name, "Renamed");
    EXPECT_EQ(djs.staleDJs(clock.nowNs(), 3s).size(), kMax - 1);  // the two that spoke stay fresh

    // Approving one makes room, as does one leaving.
    ASSERT_TRUE(djs.approve(waiting[1], std::nullopt).ok());
    EXPECT_EQ(djs.hello(djID(100), "Late"), DJHelloOutcome::added);
    EXPECT_EQ(djs.hello(djID(101), "Later"), DJHelloOutcome::refused);
    ASSERT_TRUE(djs.removeDJ(waiting[2]));
    EXPECT_EQ(djs.hello(djID(101), "Later"), DJHelloOutcome::added);
    EXPECT_EQ(djs.find(djID(101))->status, DJLinkStatus::pending);
}

TEST_F(HostDJTest, ApproveTakesAFreePreferredChannelAndCountsTheDJsOwnChannelAsFree) {
    const Uuid a = approvedDJ(1, kGreen);
    EXPECT_EQ(djs.find(a)->channel, kGreen);
    // Held by another DJ: the first free channel instead.
    const Uuid b = addDJ(2);
    EXPECT_EQ(*djs.approve(b, kGreen), kRed);

    // Re-approving on its own channel gives it again and starts a new pacing run.
    (void)relayNow(a, 1);
    ASSERT_TRUE(djs.lastAudioNs(a));
    EXPECT_EQ(*djs.approve(a, kGreen), kGreen);
    EXPECT_FALSE(djs.lastAudioNs(a));
    EXPECT_EQ(djs.hostSequence(kGreen), 0u);
    EXPECT_FALSE(djs.paceOriginNs(kGreen));

    // Moving to a free preferred channel resets the old channel's pacing too.
    (void)relayNow(a, 2);
    EXPECT_EQ(*djs.approve(a, kBlue), kBlue);
    EXPECT_EQ(djs.hostSequence(kGreen), 0u);
    EXPECT_FALSE(djs.isLive(kGreen));
    EXPECT_EQ(djs.find(a)->status, DJLinkStatus::waiting);
}

TEST_F(HostDJTest, ReassignMovesToAFreeChannelOrRefuses) {
    const Uuid mover = approvedDJ(1);  // red
    clock.advance(1s);
    (void)relayNow(mover, 1);
    const auto heard = djs.find(mover)->lastHeard;

    clock.advance(1s);
    auto same = djs.reassign(mover, kRed);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(*same, DJReassignOutcome::moved(kRed));
    EXPECT_EQ(djs.find(mover)->lastHeard, heard);  // nothing changes, not even lastHeard

    auto moved = djs.reassign(mover, kBlue);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(*moved, DJReassignOutcome::moved(kBlue));
    EXPECT_EQ(djs.find(mover)->status, DJLinkStatus::live);
    EXPECT_TRUE(djs.isLive(kBlue));  // it has sent audio and is not paused
    EXPECT_FALSE(djs.isLive(kRed));
    EXPECT_EQ(djs.hostSequence(kRed), 0u);
    EXPECT_EQ(djs.hostSequence(kBlue), 0u);
    EXPECT_TRUE(djs.lastAudioNs(mover));

    const Uuid pending = addDJ(2);
    auto onHeld = djs.reassign(pending, kBlue);
    ASSERT_FALSE(onHeld.ok());
    EXPECT_EQ(onHeld.error(), DJDecisionReason::noFreeChannel);
    auto onFree = djs.reassign(pending, kGreen);
    ASSERT_TRUE(onFree.ok());
    EXPECT_EQ(djs.find(pending)->status, DJLinkStatus::waiting);
    EXPECT_FALSE(djs.isLive(kGreen));

    auto unknown = djs.reassign(djID(50), kRed);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), DJDecisionReason::hostDenied);
}

TEST_F(HostDJTest, SwapKeepsBothChannelsNumberingAndGrid) {
    const Uuid a = approvedDJ(1);  // red
    const Uuid b = approvedDJ(2);  // green
    for (std::uint32_t i = 1; i <= 10; ++i) {
        (void)relayNow(a, 500 + i);
        (void)relayNow(b, 9000 + i);
        clock.advance(20ms);
    }
    const auto redOrigin = djs.paceOriginNs(kRed);
    const auto greenOrigin = djs.paceOriginNs(kGreen);
    ASSERT_EQ(djs.hostSequence(kGreen), 10u);

    auto swapped = djs.reassign(a, kGreen);
    ASSERT_TRUE(swapped.ok());
    EXPECT_EQ(*swapped, DJReassignOutcome::swapped(kRed, kGreen, b));
    EXPECT_EQ(djs.find(a)->channel, kGreen);
    EXPECT_EQ(djs.find(b)->channel, kRed);
    EXPECT_EQ(djs.paceOriginNs(kRed), redOrigin);
    EXPECT_EQ(djs.paceOriginNs(kGreen), greenOrigin);
    EXPECT_TRUE(djs.isLive(kRed));
    EXPECT_TRUE(djs.isLive(kGreen));

    // Green's next frame, now from a, continues green's numbering on green's grid.
    auto next = relayNow(a, 511);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->channel, kGreen);
    EXPECT_EQ(next->sequence, 11u);
    EXPECT_EQ(next->presentationNs, *greenOrigin + 10 * 20 * kMs + 400 * kMs);
}

TEST_F(HostDJTest, RelayPutsTheFiftyFirstFrameOneSecondAfterTheOrigin) {
    const Uuid dj = approvedDJ(1);
    const std::uint64_t origin = clock.nowNs();
    auto first = relayNow(dj, 77);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (DJRelayFrame{kRed, 1, origin + 400 * kMs, {7, 8, 9}, 1}));
    EXPECT_EQ(djs.find(dj)->status, DJLinkStatus::live);

    std::optional<DJRelayFrame> last;
    for (std::uint32_t i = 2; i <= 51; ++i) {
        clock.setNowNs(origin + (i - 1) * 20 * kMs + (i % 2 ? 9 : -7) * static_cast<std::int64_t>(kMs));
        last = relayNow(dj, 76 + i);
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->sequence, 51u);
    EXPECT_EQ(last->presentationNs, origin + 1'000 * kMs + 400 * kMs);
}

TEST_F(HostDJTest, RelayClampsTheDelay) {
    const Uuid dj = approvedDJ(1);
    const struct {
        double ms;
        std::uint64_t ns;
    } cases[] = {{100, 300 * kMs}, {2000, 1500 * kMs}, {750, 750 * kMs}};
    for (const auto& c : cases) {
        ASSERT_TRUE(djs.approve(dj, kRed).ok());  // a new run for each case
        auto relayed = relayNow(dj, 1, c.ms);
        ASSERT_TRUE(relayed);
        EXPECT_EQ(relayed->presentationNs - clock.nowNs(), c.ns) << c.ms;
    }
}

TEST_F(HostDJTest, RelayDropsFramesOfUnknownUnassignedAndPausedDJs) {
    EXPECT_FALSE(relayNow(djID(40), 1));
    const Uuid pending = addDJ(2);
    EXPECT_FALSE(relayNow(pending, 1));

    const Uuid dj = approvedDJ(1);
    EXPECT_EQ(djs.setSendPaused(dj, true), kRed);
    EXPECT_TRUE(djs.isChannelPaused(kRed));
    const auto heard = djs.find(dj)->lastHeard;
    clock.advance(2s);
    EXPECT_FALSE(relayNow(dj, 1));
    EXPECT_EQ(djs.find(dj)->lastHeard, heard);
    clock.advance(3s);
    EXPECT_EQ(djs.staleDJs(clock.nowNs(), 5s), (std::vector<Uuid>{pending, dj}));
}

TEST_F(HostDJTest, PauseAndResumeThroughTheHubKeepTheLead) {
    const Uuid dj = approvedDJ(1);
    std::uint32_t djSequence = 0;
    std::int64_t minLead = INT64_MAX;
    std::int64_t maxLead = INT64_MIN;
    auto stream = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            auto relayed = relayNow(dj, ++djSequence, 300);
            ASSERT_TRUE(relayed);
            const auto lead = static_cast<std::int64_t>(relayed->presentationNs - clock.nowNs());
            minLead = std::min(minLead, lead);
            maxLead = std::max(maxLead, lead);
            clock.advance(20ms);
        }
    };
    stream(100);
    EXPECT_TRUE(djs.setSendPaused(dj, true));
    clock.advance(3s);  // the DJ's capture stops meanwhile: its numbering stands still
    EXPECT_TRUE(djs.setSendPaused(dj, false));
    stream(100);
    EXPECT_GE(minLead, static_cast<std::int64_t>(200 * kMs));
    EXPECT_LE(maxLead, static_cast<std::int64_t>(550 * kMs));
}

// Fault: a duplicate went out again under a new host sequence and moved the grid to its own
// arrival; a frame overtaken on the way got the next frame's slot (and later was dropped
// outright). Now it takes its own slot.
TEST_F(HostDJTest, DuplicatedFramesAreDroppedOvertakenOnesTakeTheirOwnSlotsAndTheGridStays) {
    const Uuid dj = approvedDJ(1);
    const std::uint64_t origin = clock.nowNs();
    struct Step {
        std::uint32_t djSequence;
        std::int64_t arrivalMs;  // after the origin
        std::optional<std::uint32_t> hostSequence;  // none: dropped
    };
    const Step steps[] = {
        {1, 0, 1u},
        {2, 20, 2u},
        {2, 21, std::nullopt},  // the network doubled frame 2
        {4, 60, 4u},            // 3 is late: 4 keeps its own slot
        {3, 62, 3u},            // 3 arrives after 4, in its own slot
        {4, 63, std::nullopt},
        {3, 64, std::nullopt},
        {5, 80, 5u},
    };
    for (const auto& step : steps) {
        clock.setNowNs(origin + static_cast<std::uint64_t>(step.arrivalMs * static_cast<std::int64_t>(kMs)));
        const auto relayed = relayNow(dj, step.djSequence);
        ASSERT_EQ(relayed.has_value(), step.hostSequence.has_value()) << step.arrivalMs;
        if (!relayed) continue;
        EXPECT_EQ(relayed->sequence, *step.hostSequence) << step.arrivalMs;
        EXPECT_EQ(relayed->presentationNs, origin + (*step.hostSequence - 1) * 20 * kMs + 400 * kMs) << step.arrivalMs;
    }
    EXPECT_EQ(djs.paceOriginNs(kRed), origin);
    EXPECT_EQ(djs.hostSequence(kRed), 5u);
    EXPECT_EQ(djs.droppedFrames(), (HostDJTimelines::DroppedFrames{3, 0, 0}));

    // A capture restart numbers from 1 again: a new run of numbers, not a late frame.
    clock.setNowNs(origin + 100 * kMs);
    const auto restarted = relayNow(dj, 1);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(restarted->sequence, 6u);
    EXPECT_EQ(relayNow(dj, 1), std::nullopt);  // and its copy is stale
}

// Fault: a DJ sound card 100 ppm fast moved the channel 200 ms back after 33 minutes, when the
// lead reached delay + 200 ms and the grid was anchored again at now + delay.
TEST_F(HostDJTest, ADJClockOffByHundredsOfPpmNeverMovesTheChannelBackInAnHour) {
    constexpr std::uint32_t kHour = 180'000;  // frames
    const struct {
        double ppm;  // positive: the DJ's sound card runs fast
    } cases[] = {{100}, {300}, {-100}, {-300}};
    for (const auto& c : cases) {
        djs.reset();
        const Uuid dj = approvedDJ(1);
        const std::uint64_t start = 10'000 * kMs;
        std::uint64_t lastPresentation = 0;
        std::int64_t minLead = INT64_MAX;
        std::int64_t maxLead = INT64_MIN;
        std::uint32_t relayed = 0;
        std::uint32_t backwards = 0;
        for (std::uint32_t i = 0; i < kHour; ++i) {
            // The DJ's 20 ms frame period, as the host's clock measures it.
            const double arrival = static_cast<double>(i) * 20e6 / (1.0 + c.ppm * 1e-6);
            clock.setNowNs(start + static_cast<std::uint64_t>(std::llround(arrival)));
            const auto frame = relayNow(dj, i + 1, 750);
            if (!frame) continue;
            backwards += relayed > 0 && frame->presentationNs <= lastPresentation ? 1 : 0;
            lastPresentation = frame->presentationNs;
            const auto lead = static_cast<std::int64_t>(frame->presentationNs - clock.nowNs());
            minLead = std::min(minLead, lead);
            maxLead = std::max(maxLead, lead);
            ++relayed;
        }
        EXPECT_EQ(backwards, 0u) << c.ppm;
        // The grid follows by whole blocks of frames (a second): give or take a second's drift.
        EXPECT_GE(minLead, static_cast<std::int64_t>((750 - 80 - 1) * kMs)) << c.ppm;
        EXPECT_LE(maxLead, static_cast<std::int64_t>((750 + 200 + 1) * kMs)) << c.ppm;
        if (c.ppm > 0) {
            // An hour at +ppm brings ppm * 3.6 ms of surplus audio: all of it beyond the first
            // 200 ms of lead goes, one frame at a time.
            const auto surplusMs = c.ppm * 3.6;
            const auto dropped = static_cast<double>(kHour - relayed);
            EXPECT_NEAR(dropped, (surplusMs - 200) / 20, 1.5) << c.ppm;
            EXPECT_EQ(djs.paceOriginNs(kRed), start) << c.ppm;
        } else {
            EXPECT_EQ(relayed, kHour) << c.ppm;
        }
    }
}

TEST_F(HostDJTest, LivenessFollowsAudioFreshnessOnTheHostClock) {
    struct Case {
        std::int64_t audioAgeMs;  // negative: stamped after now
        bool fresh;
    };
    const Case cases[] = {{399, true}, {400, false}, {-50, true}};
    for (const auto& c : cases) {
        djs.reset();
        const Uuid dj = approvedDJ(1);
        (void)relayNow(dj, 1);
        ASSERT_TRUE(djs.isLive(kRed));
        const std::uint64_t now = clock.nowNs() + static_cast<std::uint64_t>(c.audioAgeMs * static_cast<std::int64_t>(kMs));
        const auto changed = djs.refreshLiveness(now);
        EXPECT_EQ(djs.isLive(kRed), c.fresh) << c.audioAgeMs;
        EXPECT_EQ(changed.size(), c.fresh ? 0u : 1u) << c.audioAgeMs;
        EXPECT_EQ(djs.find(dj)->status, c.fresh ? DJLinkStatus::live : DJLinkStatus::dropped) << c.audioAgeMs;
    }
}

TEST_F(HostDJTest, LivenessLeavesWaitingDJsAndReportsPausedLiveChannels) {
    const Uuid waiting = approvedDJ(1);  // red: live flag false after the approval, no audio
    EXPECT_TRUE(djs.refreshLiveness(clock.nowNs() + 10 * 1'000 * kMs).empty());
    EXPECT_EQ(djs.find(waiting)->status, DJLinkStatus::waiting);

    djs.reset();
    const Uuid silent = addDJ(3);  // given a channel but no audio yet: not reported
    (void)djs.reassign(silent, kBlue);
    EXPECT_TRUE(djs.refreshLiveness(clock.nowNs()).empty());

    const Uuid paused = approvedDJ(2);  // red
    (void)relayNow(paused, 1);
    (void)djs.setSendPaused(paused, true);
    EXPECT_FALSE(djs.isLive(kRed));
    EXPECT_TRUE(djs.refreshLiveness(clock.nowNs()).empty());  // pausing already cleared it
    EXPECT_EQ(djs.find(paused)->status, DJLinkStatus::live);  // a paused DJ's status stays
}

TEST_F(HostDJTest, StalenessIsInclusiveAndIgnoresWallClockSteps) {
    const Uuid dj = addDJ(1);
    const std::uint64_t heard = clock.nowNs();
    EXPECT_TRUE(djs.staleDJs(heard + 4'999 * kMs, 5s).empty());
    EXPECT_EQ(djs.staleDJs(heard + 5'000 * kMs, 5s), std::vector<Uuid>{dj});

    // The date jumps an hour ahead: nothing has changed on the host clock.
    clock.setWall(clock.now() + std::chrono::hours(1));
    EXPECT_TRUE(djs.staleDJs(clock.nowNs(), 5s).empty());
    djs.touch(dj);
    clock.advance(5s);
    EXPECT_EQ(djs.staleDJs(clock.nowNs(), 5s), std::vector<Uuid>{dj});
}

TEST_F(HostDJTest, ControlUpdates) {
    const Uuid dj = approvedDJ(1);
    auto playing = djs.setNowPlaying(dj, "  Blue\tMonday\n");
    ASSERT_TRUE(playing);
    EXPECT_EQ(*playing, std::make_pair(kRed, std::string("Blue Monday")));
    auto cut = djs.setNowPlaying(dj, std::string(30, 'a') + std::string(15, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->second, std::string(30, 'a') + std::string(15, 'x') + "\xC3\xA9");  // 47 bytes, whole letters
    EXPECT_FALSE(djs.setNowPlaying(addDJ(2), "x"));  // pending: no channel

    auto requested = djs.requestChannel(dj, kBlue);
    ASSERT_TRUE(requested);
    EXPECT_EQ(requested->requestedChannel, kBlue);
    EXPECT_FALSE(djs.requestChannel(dj, kRed)->requestedChannel);  // its own channel clears it
    (void)djs.requestChannel(dj, kGreen);
    djs.clearRequestedChannel(dj);
    EXPECT_FALSE(djs.find(dj)->requestedChannel);

    EXPECT_EQ(djs.setAcceptingRequests(dj, true), kRed);
    EXPECT_TRUE(djs.find(dj)->acceptingRequests);
    EXPECT_EQ(djs.setAcceptingRequests(djID(2), true), std::nullopt);
    EXPECT_TRUE(djs.find(djID(2))->acceptingRequests);  // stored for a known DJ without a channel
}

TEST_F(HostDJTest, RemovalResetsTheChannelsPacing) {
    const Uuid a = approvedDJ(1);
    const Uuid b = approvedDJ(2);
    (void)relayNow(a, 1);
    (void)relayNow(b, 1);
    auto removed = djs.removeDJ(a);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->channel, kRed);
    EXPECT_EQ(removed->info.id, a);
    EXPECT_FALSE(djs.isLive(kRed));
    EXPECT_EQ(djs.hostSequence(kRed), 0u);
    EXPECT_FALSE(djs.removeDJ(a));

    auto onGreen = djs.removeDJOnChannel(kGreen);
    ASSERT_TRUE(onGreen);
    EXPECT_EQ(onGreen->id, b);
    EXPECT_FALSE(djs.paceOriginNs(kGreen));
    EXPECT_FALSE(djs.removeDJOnChannel(kGreen));
    EXPECT_EQ(djs.occupiedChannels(), 0);
}

TEST_F(HostDJTest, AssignedDJsAreSortedByNameIgnoringCase) {
    for (auto [n, name] : {std::pair<std::uint8_t, const char*>{1, "zed"}, {2, "Bob"}, {3, "alice"}}) {
        (void)djs.hello(djID(n), name);
        (void)djs.approve(djID(n), std::nullopt);
    }
    (void)djs.hello(djID(4), "Aaron");  // pending: not assigned
    std::vector<std::string> names;
    for (const auto& dj : djs.assignedDJs()) names.push_back(dj.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alice", "Bob", "zed"}));
    EXPECT_EQ(djs.occupiedChannels(), 7);
    EXPECT_EQ(djs.djOnChannel(kGreen)->name, "Bob");
    EXPECT_FALSE(djs.djOnChannel(std::nullopt));
}

// What the audio and network queues go by: every seat change is in the published map, and a
// change that is no seat change publishes nothing new.
TEST_F(HostDJTest, TheSeatMapFollowsEverySeatChange) {
    const Uuid a = approvedDJ(1);  // red
    const Uuid b = addDJ(2);
    auto map = djs.seatMap();
    EXPECT_EQ(map->channelOf(a), kRed);
    EXPECT_EQ(map->channelOf(b), std::nullopt);
    EXPECT_EQ(map->occupied(), protocol::channelBit(kRed));
    const auto version = map->version;

    djs.touch(a);
    (void)djs.setNowPlaying(a, "Song");
    EXPECT_EQ(djs.seatMap()->version, version);

    ASSERT_TRUE(djs.setSendPaused(a, true));
    EXPECT_TRUE(djs.seatMap()->seat(kRed)->sendPaused);
    ASSERT_TRUE(djs.approve(b, kGreen).ok());
    ASSERT_TRUE(djs.reassign(a, kGreen).ok());  // a swap
    map = djs.seatMap();
    EXPECT_EQ(map->channelOf(a), kGreen);
    EXPECT_EQ(map->channelOf(b), kRed);
    EXPECT_GT(map->version, version);

    ASSERT_TRUE(djs.removeDJ(a));
    EXPECT_EQ(djs.seatMap()->occupied(), protocol::channelBit(kRed));
    djs.reset();
    EXPECT_EQ(djs.seatMap()->occupied(), 0);
}

// The relay tells the main queue of a run once: the first frame the seat map does not show live
// answers wasLive false, later frames under the same map true; once the seats know the run, the
// map shows it; a pause ends it, so the first frame after it starts a new one.
TEST_F(HostDJTest, AFrameStartingARunIsReportedUntilTheSeatsKnowIt) {
    const Uuid dj = approvedDJ(1);
    std::uint32_t djSequence = 0;
    auto send = [&] {
        clock.advance(20ms);
        return djs.onAudio([&](HostDJTimelines& t) { return t.retime(dj, frame(++djSequence), clock.nowNs(), 400); });
    };
    auto first = send();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->wasLive);
    EXPECT_TRUE(send()->wasLive);  // not told yet, but already answered under this map
    EXPECT_EQ(djs.find(dj)->status, DJLinkStatus::waiting);
    EXPECT_FALSE(djs.seatMap()->seat(kRed)->live);

    EXPECT_TRUE(djs.onMain([&](HostDJSeats& s) { return s.audioStarted(dj, kRed); }));
    EXPECT_EQ(djs.find(dj)->status, DJLinkStatus::live);
    EXPECT_TRUE(djs.isLive(kRed));
    EXPECT_TRUE(djs.seatMap()->seat(kRed)->live);
    EXPECT_TRUE(send()->wasLive);

    ASSERT_TRUE(djs.setSendPaused(dj, true));
    EXPECT_FALSE(send());
    ASSERT_TRUE(djs.setSendPaused(dj, false));
    EXPECT_FALSE(send()->wasLive);

    // A word that comes too late (the DJ moved meanwhile) changes nothing.
    ASSERT_TRUE(djs.reassign(dj, kBlue).ok());
    EXPECT_FALSE(djs.onMain([&](HostDJSeats& s) { return s.audioStarted(dj, kRed); }));
    EXPECT_FALSE(djs.isLive(kRed));
}

// A frame whose run the relay never reported (it came too early to be placed) still makes the
// DJ live at the next watchdog round, as its audio is fresh.
TEST_F(HostDJTest, TheWatchdogMakesADJWithFreshAudioLive) {
    const Uuid dj = approvedDJ(1);
    ASSERT_TRUE(djs.onAudio([&](HostDJTimelines& t) { return t.retime(dj, frame(1), clock.nowNs(), 400); }));
    EXPECT_EQ(djs.find(dj)->status, DJLinkStatus::waiting);
    EXPECT_EQ(djs.refreshLiveness(clock.nowNs()), std::vector<VelvaneChannel>{kRed});
    EXPECT_EQ(djs.find(dj)->status, DJLinkStatus::live);
    EXPECT_TRUE(djs.seatMap()->seat(kRed)->live);
}

TEST_F(HostDJTest, EachSideRunsOnlyOnItsOwnQueue) {
    EXPECT_DEATH((void)djs.seatsOffTheirQueue().find(djID(1)), "must run on queue com.corvant.velvane.test.main");
    platform::TaskQueue& other = loop.makeQueue("com.corvant.velvane.test.other");
    DJSeatBoard board;
    DJHeardAudioBoard heard;
    HostDJTimelines timelines(other, clock, board, heard);
    EXPECT_DEATH((void)timelines.droppedFrames(), "must run on queue com.corvant.velvane.test.other");
}

TEST(DJLabels, PickerLabelSwapPromptAndMonitorChannel) {
    RemoteDJInfo dj;
    dj.name = "Kai";
    EXPECT_EQ(dj.pickerLabel(), "Kai");
    dj.channel = VelvaneChannel::blue;
    EXPECT_EQ(dj.pickerLabel(), "Kai · Blue");

    const DJSwapProposal swap{djID(1), "Kai", kRed, djID(2), "Noor", kGreen};
    EXPECT_EQ(swap.prompt(), "Swap Kai and Noor between Red and Green?");

    struct Case {
        bool hearing;
        std::optional<VelvaneChannel> monitor;
        std::uint8_t solo;
        std::optional<VelvaneChannel> expected;
    };
    const Case cases[] = {
        {true, kRed, 6, kGreen}, {true, kRed, 8, std::nullopt}, {true, kRed, 0, kRed},
        {false, kRed, 0, std::nullopt}, {true, std::nullopt, 4, kBlue},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(effectiveMonitorChannel(c.hearing, c.monitor, c.solo), c.expected) << int(c.solo);
    }

    EXPECT_EQ(pickFreeChannel(makeChannelSet({kRed}), kBlue), kBlue);
    EXPECT_EQ(pickFreeChannel(makeChannelSet({kRed, kBlue}), kBlue), kGreen);
    EXPECT_EQ(pickFreeChannel(7, std::nullopt), std::nullopt);
    EXPECT_EQ(decisionReasonFromRaw(5), DJDecisionReason::replaced);
    EXPECT_EQ(decisionReasonFromRaw(6), std::nullopt);
}

}  // namespace
}  // namespace velvane::dj
