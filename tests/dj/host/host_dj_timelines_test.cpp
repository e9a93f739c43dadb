// The host's DJ channel timelines alone, on a seat map published by hand: the order DJ frames
// arrive in (overtaken on the way, copied by the network) and which DJ's numbering a
// channel's grid follows after a swap.
#include "dj/host/host_dj_timelines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "platform/helpers/nanoseconds.h"
#include "platform/virtual_time_loop.h"

namespace velvane::dj {
namespace {

using ::velvane::testing::kMs;

Uuid timelineDJ(std::uint8_t n) {
    Uuid::Bytes bytes{};
    bytes[15] = n;
    return Uuid(bytes);
}

class RelayOrder : public ::testing::Test {
protected:
    // DJs by channel (red, green, blue); a timeline epoch per channel that stays.
    void seat(std::optional<Uuid> red, std::optional<Uuid> green = std::nullopt) {
        auto map = std::make_shared<DJSeatMap>();
        map->version = ++version_;
        if (red) map->seats[0] = DJSeat{*red, false, true, 1};
        if (green) map->seats[1] = DJSeat{*green, false, true, 1};
        map->timelineEpochs = {1, 1, 1};
        board_.publish(std::move(map));
    }
    // One DJ frame arriving now; the relayed host sequence and presentation time, or none.
    std::optional<DJRelayFrame> arrive(const Uuid& dj, std::uint32_t djSequence, std::uint64_t atNs,
                                       double delayMs = 750) {
        loop_.clock().setNowNs(atNs);
        std::optional<DJRelayFrame> out;
        audio_.sync([&] {
            protocol::VelvaneAudioFrame frame;
            frame.sequence = djSequence;
            frame.codec = 0;
            frame.pcm = {1, 2, 3};
            if (auto retimed = timelines_.retime(dj, std::move(frame), atNs, delayMs)) out = std::move(retimed->frame);
        });
        return out;
    }
    HostDJTimelines::DroppedFrames dropped() {
        HostDJTimelines::DroppedFrames out;
        audio_.sync([&] { out = timelines_.droppedFrames(); });
        return out;
    }

    platform::VirtualTimeLoop loop_;
    platform::TaskQueue& audio_ = loop_.makeQueue("com.corvant.velvane.test.audio");
    DJSeatBoard board_;
    DJHeardAudioBoard heard_;
    HostDJTimelines timelines_{audio_, loop_.clock(), board_, heard_};
    std::uint64_t version_ = 0;
};

// Fault: the relay dropped every frame not newer than the last one relayed, so with 0-200 ms
// of jitter that reorders packets more than half the frames never reached a guest (the same
// jitter in order lost none).
TEST_F(RelayOrder, AReorderedStreamWithJitterBelowTheLeadLosesNothing) {
    const Uuid dj = timelineDJ(1);
    seat(dj);
    struct Arrival {
        std::uint64_t atNs;
        std::uint32_t djSequence;
    };
    std::vector<Arrival> arrivals;
    std::mt19937 random(4117);
    std::uniform_int_distribution<std::uint64_t> jitterMs(0, 200);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    constexpr std::uint32_t kFrames = 520;
    int copies = 0;
    const std::uint64_t start = 10'000 * kMs;
    for (std::uint32_t n = 1; n <= kFrames; ++n) {
        const std::uint64_t sentNs = start + n * 20 * kMs;
        // The run's first frame fixes its grid (frames numbered before the first to arrive
        // would have no slot): it comes first.
        arrivals.push_back({sentNs + (n == 1 ? 0 : jitterMs(random) * kMs), n});
        if (uniform(random) < 0.05) {  // the network doubles it
            arrivals.push_back({sentNs + jitterMs(random) * kMs, n});
            ++copies;
        }
    }
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.atNs < b.atNs; });

    std::map<std::uint32_t, std::uint64_t> presentationByHostSequence;
    std::map<std::uint32_t, std::uint32_t> djSequenceByHostSequence;
    int overtaken = 0;
    std::uint32_t newest = 0;
    for (const auto& a : arrivals) {
        overtaken += a.djSequence < newest ? 1 : 0;
        newest = std::max(newest, a.djSequence);
        const auto relayed = arrive(dj, a.djSequence, a.atNs);
        if (!relayed) continue;
        EXPECT_GE(relayed->presentationNs, a.atNs + 20 * kMs) << a.djSequence;
        EXPECT_TRUE(presentationByHostSequence.emplace(relayed->sequence, relayed->presentationNs).second)
            << "host sequence " << relayed->sequence << " given twice";
        djSequenceByHostSequence[relayed->sequence] = a.djSequence;
    }
    ASSERT_GT(overtaken, 100);  // the stream really was reordered
    EXPECT_EQ(presentationByHostSequence.size(), kFrames);
    EXPECT_EQ(dropped(), (HostDJTimelines::DroppedFrames{static_cast<std::uint64_t>(copies), 0, 0}));
    // In host order the frames are the DJ's in its order, 20 ms apart except where the grid
    // moved forward: never closer, never backwards.
    int moves = 0;
    std::optional<std::pair<std::uint32_t, std::uint64_t>> previous;
    for (const auto& [sequence, presentation] : presentationByHostSequence) {
        if (previous) {
            EXPECT_EQ(sequence, previous->first + 1);
            EXPECT_EQ(djSequenceByHostSequence[sequence], djSequenceByHostSequence[previous->first] + 1);
            EXPECT_GE(presentation, previous->second + 20 * kMs) << sequence;
            moves += presentation > previous->second + 20 * kMs ? 1 : 0;
        }
        previous = {sequence, presentation};
    }
    EXPECT_LE(moves, 3);
}

// A frame overtaken on the way takes its own slot while that is ahead of now; copies, and one
// whose slot has passed, go; neither moves the grid.
TEST_F(RelayOrder, AnOvertakenFrameTakesItsOwnSlotOrGoes) {
    const Uuid dj = timelineDJ(1);
    seat(dj);
    const std::uint64_t origin = 5'000 * kMs;
    const std::uint64_t delay = 750 * kMs;
    struct Step {
        std::uint32_t djSequence;
        std::uint64_t atMs;  // after the origin
        std::optional<std::uint32_t> hostSequence;
    };
    const Step steps[] = {
        {1, 0, 1u},   {2, 20, 2u},
        {5, 80, 5u},  // 3 and 4 are on their way
        {3, 85, 3u},  // its slot (origin + 40 ms + delay) is ahead
        {3, 86, std::nullopt},  // a copy
        {6, 100, 6u},
        {4, 795, std::nullopt},  // its slot (origin + 60 ms + delay) is less than 20 ms ahead
        {4, 796, std::nullopt},  // and its copy
        {7, 800, 7u},            // late enough to move the grid forward
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.atMs);
        const auto relayed = arrive(dj, step.djSequence, origin + step.atMs * kMs);
        ASSERT_EQ(relayed.has_value(), step.hostSequence.has_value());
        if (!relayed) continue;
        EXPECT_EQ(relayed->sequence, *step.hostSequence);
        if (step.djSequence < 7) {
            EXPECT_EQ(relayed->presentationNs, origin + (*step.hostSequence - 1) * 20 * kMs + delay);
        }
    }
    EXPECT_EQ(dropped(), (HostDJTimelines::DroppedFrames{2, 0, 1}));
}

// After a swap a channel's grid follows the numbering of the DJ that feeds it now: a frame the
// DJ numbered on its old channel finds no slot on the new one.
TEST_F(RelayOrder, AfterASwapOnlyFramesNumberedOnTheChannelTakeASlot) {
    const Uuid a = timelineDJ(1);
    const Uuid b = timelineDJ(2);
    seat(a, b);
    const std::uint64_t origin = 5'000 * kMs;
    ASSERT_TRUE(arrive(a, 100, origin));
    ASSERT_TRUE(arrive(b, 500, origin + 1 * kMs));
    ASSERT_TRUE(arrive(a, 102, origin + 40 * kMs));  // 101 on its way
    ASSERT_TRUE(arrive(b, 501, origin + 41 * kMs));
    seat(b, a);  // swapped
    EXPECT_FALSE(arrive(a, 101, origin + 45 * kMs));  // numbered on red: no slot on green
    const auto first = arrive(a, 104, origin + 80 * kMs);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->channel, VelvaneChannel::green);
    EXPECT_EQ(first->sequence, 2u + 2u);  // green's numbering goes on by the DJ's step
    EXPECT_FALSE(arrive(a, 103, origin + 82 * kMs));  // before its first frame here
    const auto next = arrive(a, 106, origin + 120 * kMs);
    ASSERT_TRUE(next);
    const auto late = arrive(a, 105, origin + 125 * kMs);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->sequence, next->sequence - 1);
    EXPECT_EQ(late->presentationNs, next->presentationNs - 20 * kMs);
    EXPECT_EQ(dropped().late, 2u);
}

}  // namespace
}  // namespace velvane::dj
