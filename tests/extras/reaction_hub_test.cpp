/*
 * Checks how a reaction hub takes, counts, batches and forgets emoji reactions. They go in through
 * ingest, flush takes the pending ones out as a batch, summary reads a sliding window of recent
 * ones, and recap and lifetimeTotal read totals that outlive both. Time is handed in as a
 * nanosecond count, so the tests step to exact boundaries without sleeping. The ranking rule for
 * the display order is also tested alone through rankReactionOrder, which takes the previous order
 * and stamp and returns new ones.
 */
#include "extras/reaction_hub.h"
#include "extras/helpers/test_thread_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extras/reaction_ranking.h"

namespace velvane::extras {
namespace {

using protocol::Uuid;
using protocol::VelvaneChannel;

constexpr std::uint64_t kSecond = 1'000'000'000;
// U+2764 followed by the variation selector U+FE0F: two code points and six UTF-8 bytes that count
// as one reaction.
const std::string kHeart = "\u2764\uFE0F";
const std::string kFire = "\U0001F525";
const std::string kSkip = "\u23E9";

// Writes n big-endian into the last four bytes and leaves the rest zero, so different n give
// different ids: guest(258) ends in 00 00 01 02.
Uuid guest(std::uint32_t n) {
    Uuid::Bytes bytes{};
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
    return Uuid(bytes);
}

// 50 distinct emoji that pass the reaction rule (faces U+1F600...).
std::string face(int i) {
    const char32_t cp = 0x1F600 + static_cast<char32_t>(i);
    std::string s;
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
    return s;
}

TEST(ReactionHubTest, InvalidReactionsAreDroppedWithoutTrace) {
    VelvaneReactionHub hub{testing::testThreadQueue()};
    EXPECT_FALSE(hub.ingest(guest(1), "hello", 0, 5 * kSecond));
    EXPECT_FALSE(hub.ingest(guest(1), kHeart, 3, 5 * kSecond));
    EXPECT_FALSE(hub.ingest(guest(1), "", 0, 5 * kSecond));
    EXPECT_FALSE(hub.flush(5 * kSecond));
    EXPECT_EQ(hub.lifetimeTotal(), 0);
    EXPECT_TRUE(hub.ingest(guest(1), " " + kHeart + " ", 2, 5 * kSecond));
    const auto batch = hub.flush(5 * kSecond);
    ASSERT_TRUE(batch);
    EXPECT_EQ(*batch, (std::vector<protocol::VelvaneReactionCount>{{kHeart, 2, 1}}));
}

// The cap is on reactions waiting for a flush, not on kinds: 512 of the same emoji fill it. The
// next one has to be refused before any counter is touched, otherwise the totals would include a
// reaction that goes out in no batch.
TEST(ReactionHubTest, PendingCapCountsNothingOfTheExtraReaction) {
    VelvaneReactionHub hub{testing::testThreadQueue()};
    for (int i = 0; i < 512; ++i) hub.ingest(guest(1), kFire, 0, 10 * kSecond);
    EXPECT_FALSE(hub.ingest(guest(2), kSkip, 1, 10 * kSecond));
    EXPECT_EQ(hub.lifetimeTotal(), 512);
    const auto recap = hub.recap();
    EXPECT_FALSE(recap.perGuest.contains(guest(2)));
    EXPECT_EQ(recap.firstSeen, std::vector<std::string>{kFire});
    const auto summary = hub.summary({}, 10 * kSecond);
    EXPECT_EQ(summary.total, 512);
    EXPECT_EQ(summary.skipUnique.at(VelvaneChannel::green), 0);
    // After a flush there is room again.
    ASSERT_TRUE(hub.flush(10 * kSecond));
    EXPECT_TRUE(hub.ingest(guest(2), kSkip, 1, 10 * kSecond));
    EXPECT_EQ(hub.lifetimeTotal(), 513);
}

TEST(ReactionHubTest, FlushTakesTheBusiest42AndCapsCounts) {
    VelvaneReactionHub hub{testing::testThreadQueue()};
    // face(i) is sent i % 8 + 1 times, from 1 for face(0) to 8 for face(7), 219 reactions in all
    // and so below the pending cap of 512. With 50 kinds and 42 places, eight kinds have to go,
    // and the lowest counts go first.
    for (int i = 0; i < 50; ++i) {
        for (int n = 0; n <= i % 8; ++n) hub.ingest(guest(1), face(i), 0, kSecond);
    }
    const auto batch = hub.flush(kSecond);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 42u);
    for (std::size_t i = 1; i < batch->size(); ++i) EXPECT_GE((*batch)[i - 1].count, (*batch)[i].count);
    // The eight keys with a count of 1 are the ones left out.
    for (const auto& entry : *batch) EXPECT_GT(entry.count, 1);
    EXPECT_FALSE(hub.flush(kSecond)) << "the rest are discarded, not kept";

    // All 300 fit under the pending cap, but the batch entry stops at 255 and the other 45 do not
    // become a second entry.
    for (int i = 0; i < 300; ++i) hub.ingest(guest(1), kFire, 1, 2 * kSecond + static_cast<std::uint64_t>(i));
    ASSERT_TRUE(hub.flush(2 * kSecond) == std::vector<protocol::VelvaneReactionCount>({{kFire, 1, 255}}));
}

TEST(ReactionHubTest, BucketsWindowAndPruning) {
    VelvaneReactionHub hub{testing::testThreadQueue()};
    const std::uint64_t t0 = 1000 * kSecond;
    hub.ingest(guest(1), kFire, 0, t0 + kSecond / 20);       // second 1000
    hub.ingest(guest(1), kFire, 1, t0 + kSecond * 19 / 20);  // same second
    hub.ingest(guest(1), kHeart, 2, t0 + 2 * kSecond);       // second 1002, no bucket for 1001

    auto summary = hub.summary({{VelvaneChannel::red, 4}}, t0 + 2 * kSecond);
    EXPECT_EQ(summary.total, 3);
    EXPECT_EQ(summary.typeCount, 2);
    EXPECT_EQ(summary.windowCounts.at(kFire), 2);
    EXPECT_EQ(summary.channelCountsFor(kFire),
              (std::map<VelvaneChannel, std::int64_t>{{VelvaneChannel::red, 1}, {VelvaneChannel::green, 1}, {VelvaneChannel::blue, 0}}));
    EXPECT_EQ(summary.skipListeners, (std::map<VelvaneChannel, std::int64_t>{{VelvaneChannel::red, 4}}));

    // 300.5 s after second 1000 began: kept by the prune (301 s) but outside the window (300 s).
    summary = hub.summary({}, t0 + 300 * kSecond + kSecond / 2);
    // The window now starts at 1000.5 s. Bucket 1000 began before that and is left out whole, even
    // though its second reaction came at 1000.95 s; the heart in bucket 1002 still counts.
    EXPECT_EQ(summary.total, 1);
    EXPECT_FALSE(summary.windowCounts.contains(kFire));
    EXPECT_EQ(summary.tallies(), (std::vector<std::pair<std::string, std::int64_t>>{{kHeart, 1}}));
    summary = hub.summary({}, t0 + 400 * kSecond);
    EXPECT_EQ(summary.total, 0);
    EXPECT_TRUE(summary.displayOrder.empty());
    EXPECT_EQ(hub.lifetimeTotal(), 3) << "lifetime totals outlive the window";
}

TEST(ReactionHubTest, SkipRequestsCountDifferentGuestsForOneMinute) {
    VelvaneReactionHub hub{testing::testThreadQueue()};
    const std::uint64_t t0 = 100 * kSecond;
    // Guest 7 repeats the wish every 10 s up to t0 + 40 s. Repeats do not add up, but the latest
    // one restarts that guest's minute.
    for (int i = 0; i < 5; ++i) hub.ingest(guest(7), kSkip, 1, t0 + static_cast<std::uint64_t>(i) * 10 * kSecond);
    hub.ingest(guest(8), kSkip, 1, t0);
    const std::uint64_t last = t0 + 40 * kSecond;
    auto summary = hub.summary({}, last);
    EXPECT_EQ(summary.skipUnique.at(VelvaneChannel::green), 2);
    EXPECT_EQ(summary.skipUnique.at(VelvaneChannel::red), 0);
    EXPECT_EQ(summary.skipUnique.size(), 3u);
    // Guest 8's only wish is 100 s old here and has expired, guest 7's last is exactly 60 s old.
    summary = hub.summary({}, last + 60 * kSecond);
    EXPECT_EQ(summary.skipUnique.at(VelvaneChannel::green), 1) << "exactly 60 s after the last one still counts";
    summary = hub.summary({}, last + 60 * kSecond + 1);
    EXPECT_EQ(summary.skipUnique.at(VelvaneChannel::green), 0);
}

TEST(ReactionHubTest, PerGuestLifetimeCountsStayBounded) {
    VelvaneReactionHub hub{testing::testThreadQueue()};
    std::uint64_t now = kSecond;
    const std::size_t ids = VelvaneReactionHub::kMaxCountedGuests + 500;
    for (std::uint32_t n = 0; n < ids; ++n) {
        hub.ingest(guest(n), kFire, 0, now);
        // At most 256 reactions wait between flushes. Without the flush the pending cap of 512
        // would refuse later ones and recap.total would fall short of ids + 1.
        if (n % 256 == 255) {
            (void)hub.flush(now);
            now += kSecond;
        }
    }
    hub.ingest(guest(0), kFire, 0, now);
    const auto recap = hub.recap();
    EXPECT_EQ(recap.total, static_cast<std::int64_t>(ids) + 1);
    EXPECT_EQ(recap.perGuest.size(), VelvaneReactionHub::kMaxCountedGuests);
    EXPECT_EQ(recap.perGuest.at(guest(0)), 2) << "guests already counted go on being counted";
}

// One emoji with combining marks after it is still one character of a few bytes, so the
// emoji rule lets a phone make up new reaction texts without end: "😀" and two of the 112
// marks U+0300...U+036F give 12,544 of them.
std::string markedFace(int i) {
    auto mark = [](int m) {
        const char32_t cp = 0x0300 + static_cast<char32_t>(m);
        return std::string{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    };
    // The two marks are the digits of i in base 112, so each i below 12,544 gives its own text: i
    // = 300 takes marks 2 and 76.
    return face(0) + mark(i / 112) + mark(i % 112);
}

TEST(ReactionHubTest, APartyKeepsABoundedNumberOfEmojiKinds) {
    VelvaneReactionHub hub{testing::testThreadQueue()};
    const int kinds = static_cast<int>(VelvaneReactionHub::kMaxEmojiKinds);
    std::uint64_t now = kSecond;
    int taken = 0;
    // The loop needs kinds + 300 different texts, so a larger kMaxEmojiKinds must still leave that
    // sum within 12,544. Channels rotate with i % 3, which shows that the channels share one bound
    // instead of having one each.
    for (int i = 0; i < kinds + 300; ++i) {
        if (hub.ingest(guest(1), markedFace(i), static_cast<std::uint8_t>(i % 3), now)) ++taken;
        if (i % 256 == 255) {
            (void)hub.flush(now);
            now += kSecond;
        }
    }
    EXPECT_EQ(taken, kinds) << "a new emoji past the bound is dropped";
    EXPECT_TRUE(hub.ingest(guest(2), markedFace(7), 1, now)) << "the known ones still count";
    EXPECT_FALSE(hub.ingest(guest(2), kFire, 1, now)) << "even a plain emoji, once the party has its fill";

    const auto recap = hub.recap();
    EXPECT_EQ(recap.perEmoji.size(), VelvaneReactionHub::kMaxEmojiKinds);
    EXPECT_EQ(recap.firstSeen.size(), VelvaneReactionHub::kMaxEmojiKinds);
    EXPECT_EQ(recap.perEmoji.at(markedFace(7)), 2);
    EXPECT_EQ(recap.total, kinds + 1);
    const auto summary = hub.summary({}, now);
    EXPECT_EQ(summary.typeCount, kinds);
    EXPECT_EQ(summary.displayOrder.size(), VelvaneReactionHub::kMaxEmojiKinds);

    hub.reset();  // the next party starts with room again
    EXPECT_TRUE(hub.ingest(guest(2), kFire, 1, now));
}

TEST(ReactionHubTest, ResetEmptiesEverything) {
    VelvaneReactionHub hub{testing::testThreadQueue()};
    hub.ingest(guest(1), kFire, 0, 5 * kSecond);
    (void)hub.summary({}, 5 * kSecond);
    hub.reset();
    EXPECT_EQ(hub.lifetimeTotal(), 0);
    EXPECT_FALSE(hub.flush(5 * kSecond));
    EXPECT_TRUE(hub.summary({}, 5 * kSecond).displayOrder.empty());
}

TEST(ReactionRankingTest, ClimbingNeedsTheMarginAndTheInterval) {
    struct Case {
        const char* name;
        std::map<std::string, std::int64_t> counts;
        std::vector<std::string> previous;
        std::uint64_t nowNs, lastRankNs;
        std::vector<std::string> order;
        std::uint64_t newLastRankNs;
    };
    const std::uint64_t t = 100 * kSecond;
    // With margin 2, B at 4 does not pass A at 3, yet the check counts as a ranking and moves the
    // stamp. C at 9 passes both others, while B's lead of 1 over A is too small, hence C, A, B.
    // Zero counts leave and newcomers join even inside the interval. In the last row no time has
    // passed since stamp 0, yet B climbs: a stamp of 0 does not hold ranking back.
    const Case cases[] = {
        {"beats by less than the margin", {{"A", 3}, {"B", 4}}, {"A", "B"}, t, t - 10 * kSecond, {"A", "B"}, t},
        {"beats by the margin", {{"A", 3}, {"B", 5}}, {"A", "B"}, t, t - 10 * kSecond, {"B", "A"}, t},
        {"climbs past several", {{"A", 1}, {"B", 2}, {"C", 9}}, {"A", "B", "C"}, t, 0, {"C", "A", "B"}, t},
        {"within the interval nothing climbs", {{"A", 1}, {"B", 9}}, {"A", "B"}, t, t - 9 * kSecond, {"A", "B"}, t - 9 * kSecond},
        {"clock before the last rank", {{"A", 1}, {"B", 9}}, {"A", "B"}, t, t + kSecond, {"A", "B"}, t + kSecond},
        {"zero counts leave, newcomers join sorted", {{"A", 0}, {"B", 2}, {"D", 1}, {"C", 1}}, {"A", "B"}, t,
         t - kSecond, {"B", "C", "D"}, t - kSecond},
        {"time zero keeps the old stamp", {{"A", 1}, {"B", 5}}, {"A", "B"}, 0, 0, {"B", "A"}, 0},
    };
    for (const Case& c : cases) {
        const auto ranked = rankReactionOrder(c.counts, c.previous, c.nowNs, c.lastRankNs, 10 * kSecond, 2);
        ASSERT_TRUE(ranked) << c.name;
        EXPECT_EQ(ranked->order, c.order) << c.name;
        EXPECT_EQ(ranked->lastRankNs, c.newLastRankNs) << c.name;
    }
}

TEST(ReactionRankingTest, MarginOfZeroOrLessIsRefused) {
    // A and B are tied, so a lead of 0 would already meet a margin of 0. The function returns an
    // error for it instead of an order.
    for (const std::int64_t margin : {0, -1, -100}) {
        const auto ranked = rankReactionOrder({{"A", 2}, {"B", 2}}, {"A", "B"}, 100 * kSecond, 0, 10 * kSecond, margin);
        ASSERT_FALSE(ranked) << margin;
        EXPECT_EQ(ranked.error(), ReactionRankingError::marginNotPositive);
    }
}

TEST(ReactionHubTest, SummaryRanksAtMostEveryTenSeconds) {
    VelvaneReactionHub hub{testing::testThreadQueue()};
    const std::uint64_t t0 = 50 * kSecond;
    hub.ingest(guest(1), kHeart, 0, t0);
    for (int i = 0; i < 5; ++i) hub.ingest(guest(1), kFire, 0, t0);
    EXPECT_EQ(hub.summary({}, t0).displayOrder, (std::vector<std::string>{kFire, kHeart}));
    // Hearts now lead 10 to 5, but only one second has passed since the first ranking, so the old
    // order stands. At exactly 10 s the climb is allowed.
    for (int i = 0; i < 9; ++i) hub.ingest(guest(1), kHeart, 0, t0 + kSecond);
    EXPECT_EQ(hub.summary({}, t0 + kSecond).displayOrder, (std::vector<std::string>{kFire, kHeart}));
    EXPECT_EQ(hub.summary({}, t0 + 10 * kSecond).displayOrder, (std::vector<std::string>{kHeart, kFire}));
}

TEST(ReactionHubTest, CrowdSnapshotClampsEachChannel) {
    // 70000 is cut to 65535, the largest 16-bit value, -3 is raised to 0, and blue, which is not
    // in the map, becomes 0.
    const auto snapshot = protocol::VelvaneCrowdSnapshot::fromCounts({{VelvaneChannel::red, 70000}, {VelvaneChannel::green, -3}});
    EXPECT_EQ(snapshot, (protocol::VelvaneCrowdSnapshot{65535, 0, 0}));
}

}  // namespace
}  // namespace velvane::extras
