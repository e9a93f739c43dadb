// The DJ role's pure rules: sync arithmetic, loss, back-off, gain, presentation
// time, bit-rate limits, the link-event filter, phases, the send snapshot, hints, diagnostics,
// and the local bubble and song-request lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dj/role/dj_crowd_lists.h"
#include "dj/role/dj_hints.h"
#include "dj/role/dj_model.h"
#include "dj/role/dj_rules.h"
#include "dj/role/dj_send_snapshot.h"

namespace velvane::dj {
namespace {

using protocol::VelvaneChannel;

TEST(DJSync, ExchangeArithmetic) {
    const auto e = syncExchange(100, 600, 650, 200);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->rttNs, 50);
    EXPECT_EQ(e->offsetNs, 475);
    // The host held the request longer than the whole round trip: unusable.
    EXPECT_FALSE(syncExchange(100, 600, 800, 200));
    EXPECT_FALSE(syncExchange(100, 600, 700, 200));  // round trip exactly 0
    // Times far apart would overflow signed arithmetic: unusable, never undefined.
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    EXPECT_FALSE(syncExchange(0, kMax, kMax, 10));
    EXPECT_FALSE(syncExchange(kMax, 0, 0, kMax - 1));
    // Host behind: the offset is negative and rounds toward zero.
    const auto behind = syncExchange(1000, 100, 101, 1010);
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->rttNs, 9);
    EXPECT_EQ(behind->offsetNs, (-900 + -909) / 2);
}

TEST(DJSync, PacketLoss) {
    EXPECT_FALSE(packetLossPercent(0, 0));
    EXPECT_DOUBLE_EQ(*packetLossPercent(10, 7), 30.0);
    EXPECT_DOUBLE_EQ(*packetLossPercent(10, 12), 0.0);
}

TEST(DJBackoff, Schedule) {
    const double expected[] = {0.6, 1.2, 2.4, 4.8, 8.0, 8.0};
    for (int n = 1; n <= 6; ++n) EXPECT_DOUBLE_EQ(backoffSeconds(n), expected[n - 1]) << n;
    EXPECT_EQ(backoffNs(2), 1'200'000'000);
    EXPECT_EQ(backoffNs(5), 8'000'000'000);
    EXPECT_DOUBLE_EQ(backoffSeconds(0), 0.6);
}

std::vector<std::uint8_t> samples(std::initializer_list<std::int16_t> values) {
    std::vector<std::uint8_t> bytes;
    for (auto v : values) {
        const auto u = static_cast<std::uint16_t>(v);
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

TEST(DJGain, Table) {
    struct Case {
        double gainDb;
        std::int16_t in;
        std::int16_t out;
    };
    // factor(+6 dB) = 1.99526; factor(-12 dB) = 0.251189; factor(+12 dB) = 3.98107.
    const Case cases[] = {
        {0.04, 12345, 12345},    // inside the dead band: untouched
        {-0.04, -7, -7},
        {6.0, 30000, 32767},     // clamps high
        {6.0, -30000, -32768},   // clamps low
        {20.0, 1000, 3981},      // applied as +12 dB
        {-30.0, 1000, 251},      // applied as -12 dB
        {-12.0, 10, 3},          // 2.51 rounds to 3
        {6.0, 1000, 1995},
    };
    for (const auto& c : cases) {
        auto bytes = samples({c.in});
        applyGainDb(bytes, c.gainDb);
        EXPECT_EQ(bytes, samples({c.out})) << c.gainDb << " dB on " << c.in;
    }
    EXPECT_FLOAT_EQ(gainFactor(20.0), gainFactor(12.0));
    EXPECT_NEAR(gainFactor(-30.0), 0.251188643150958, 1e-6);
    // Halves go away from zero: with a factor of exactly 0.5 (about -6.0206 dB) 5 -> 3, -5 -> -3.
    auto halves = samples({5, -5});
    applyGainDb(halves, 20.0 * std::log10(0.5));
    EXPECT_EQ(halves, samples({3, -3}));
}

TEST(DJPresentation, BaseOffsetAndDelay) {
    constexpr std::uint64_t now = 10'000'000'000;
    constexpr std::uint64_t ms = 1'000'000;
    EXPECT_EQ(presentationTimeNs(0, now - 5 * ms, now), now - 5 * ms + 750 * ms);
    EXPECT_EQ(presentationTimeNs(0, now - 40 * ms, now), now - 40 * ms + 750 * ms);  // exactly 40 ms: kept
    EXPECT_EQ(presentationTimeNs(0, now - 41 * ms, now), now + 750 * ms);            // stale: now
    EXPECT_EQ(presentationTimeNs(0, 0, now), now + 750 * ms);                        // none: now
    EXPECT_EQ(presentationTimeNs(5'000 * ms, now, now), now + 5'750 * ms);
    EXPECT_EQ(presentationTimeNs(-static_cast<std::int64_t>(now), now, now), 750 * ms);  // sum 0
    EXPECT_EQ(presentationTimeNs(std::numeric_limits<std::int64_t>::min(), now, now), 750 * ms);
    EXPECT_EQ(presentationTimeNs(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
                                 std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(DJBitrate, HostFigureIsClampedOrRefused) {
    EXPECT_EQ(usableOpusBitrate(144000), 144000);
    EXPECT_EQ(usableOpusBitrate(1), 500);
    EXPECT_EQ(usableOpusBitrate(4'000'000'000LL), 512000);
    EXPECT_EQ(usableOpusBitrate(0), std::nullopt);
    EXPECT_EQ(usableOpusBitrate(-5), std::nullopt);
}

TEST(DJLinkEvents, OnlyTheCurrentConnectionCounts) {
    EXPECT_TRUE(isCurrentLinkEvent(true, 3, 3));
    EXPECT_FALSE(isCurrentLinkEvent(false, 3, 3));  // the link had replaced it
    EXPECT_FALSE(isCurrentLinkEvent(true, 2, 3));   // an older connection of the engine
    EXPECT_FALSE(isCurrentLinkEvent(true, 0, 0));
}

TEST(DJPhaseModel, RawValuesRoundTrip) {
    for (auto phase : {DJPhase::browse, DJPhase::requesting, DJPhase::waiting, DJPhase::live, DJPhase::dropped,
                       DJPhase::denied, DJPhase::kicked}) {
        EXPECT_EQ(djPhaseFromRaw(rawValue(phase)), phase);
    }
    EXPECT_EQ(djPhaseFromRaw("Live"), std::nullopt);
    const DJDiscoveredParty a{"Party", {"10.0.0.2", 5000}};
    const DJDiscoveredParty b{"Party", {"10.0.0.3", 5000}};
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
}

TEST(DJSendSnapshot, ActiveAndLiveSwitchByPhase) {
    struct Case {
        DJPhase phase;
        bool active;
        bool needsLive;
    };
    const Case cases[] = {
        {DJPhase::browse, false, false}, {DJPhase::requesting, false, false}, {DJPhase::waiting, true, true},
        {DJPhase::live, true, false},    {DJPhase::dropped, true, true},      {DJPhase::denied, false, false},
        {DJPhase::kicked, false, false},
    };
    for (const auto& c : cases) {
        const auto s = makeSendSnapshot(c.phase, false, VelvaneChannel::red, protocol::VelvaneCodec::opus, 144000, 0);
        EXPECT_EQ(s.active, c.active) << rawValue(c.phase);
        EXPECT_EQ(s.needsLiveUI, c.needsLive) << rawValue(c.phase);
        EXPECT_FALSE(makeSendSnapshot(c.phase, true, VelvaneChannel::red, protocol::VelvaneCodec::opus, 144000, 0).active)
            << rawValue(c.phase);
    }
}

TEST(DJHints, FailedAttemptOrderAndWording) {
    EXPECT_EQ(failedAttemptHint(true, true, true, true), kDifferentSubnetHint);
    EXPECT_EQ(failedAttemptHint(false, true, true, false), kOtherNetworkHint);
    EXPECT_EQ(failedAttemptHint(false, false, false, true), noPartyHint());
    EXPECT_EQ(failedAttemptHint(false, false, true, true), kNoAnswerHint);
    EXPECT_EQ(failedAttemptHint(false, false, false, false), kNoAnswerHint);
    const std::string hint = noPartyHint();
    EXPECT_NE(hint.find("avahi-daemon"), std::string::npos);
    EXPECT_NE(hint.find("UDP 5353"), std::string::npos);
    EXPECT_NE(hint.find("party’s UDP port"), std::string::npos);
    EXPECT_EQ(std::count(hint.begin(), hint.end(), '\n'), 2);
}

TEST(DJHints, LinkQualityRules) {
    using Q = network::GuestSignalQuality;
    EXPECT_EQ(djLinkQuality(true, -65, 0, 0, 0), Q::ok);
    EXPECT_EQ(djLinkQuality(true, -75, 0, 0, 0), Q::weak);
    EXPECT_EQ(djLinkQuality(true, -55, 0, 0, 0), Q::good);
    // Once connected the sync figures decide even with a strong signal.
    EXPECT_EQ(djLinkQuality(false, -40, 200'000'000, 0, 0), Q::weak);
    EXPECT_EQ(djLinkQuality(false, 0, 0, 0, 0), Q::ok);
    // Without a link its last figures grade nothing (a seat that ended keeps counting its
    // unanswered sync requests as lost).
    EXPECT_EQ(djLinkQuality(true, 0, 200'000'000, 0, 60), Q::ok);
    EXPECT_EQ(djLinkQuality(true, -55, 200'000'000, 0, 60), Q::good);
    EXPECT_EQ(shownWiFiName(std::string("Wi-Fi")), std::nullopt);
    EXPECT_EQ(shownWiFiName(std::string("  ")), std::nullopt);
    EXPECT_EQ(shownWiFiName(std::string("Home")), "Home");
}

TEST(DJDiagnostics, SevenParts) {
    network::ConnectionLogState log;
    const std::string text = djDiagnosticsText("Friday", std::nullopt, "Find a party", 0.0, 12'345'678, log,
                                               [](platform::WallTime) { return std::tm{}; });
    EXPECT_EQ(text, "Velvane DJ\nparty Friday\nchannel —\nstatus Find a party\nloss 0.00%\nrtt 12.35 ms\n"
                    "No connection events yet.");
    EXPECT_EQ(twoDecimals(33.333), "33.33");
}

TEST(DJBubbles, CountsChannelsAndCap) {
    std::vector<extras::HostReactionBubble> bubbles;
    std::uint64_t serial = 0;
    const auto now = platform::WallTime{std::chrono::seconds{1000}};
    const auto half = [] { return 0.5; };
    addReactionBubbles(bubbles, {{"🔥", 0, 0}, {"🎉", 1, 7}, {"👍", 3, 1}, {"abc", 0, 1}}, now, serial, half);
    ASSERT_EQ(bubbles.size(), 4u);  // 1 for count 0, 3 for count 7, none for channel 3 or text
    EXPECT_EQ(bubbles[0].emoji, "🔥");
    EXPECT_DOUBLE_EQ(bubbles[0].xNorm, 0.5);
    EXPECT_DOUBLE_EQ(bubbles[0].duration, 2.6);
    std::vector<protocol::VelvaneReactionCount> many(20, {"🎉", 2, 1});
    addReactionBubbles(bubbles, many, now, serial, half);
    ASSERT_EQ(bubbles.size(), kMaxReactionBubbles);
    for (std::size_t i = 1; i < bubbles.size(); ++i) EXPECT_EQ(bubbles[i].id, bubbles[i - 1].id + 1);
    EXPECT_EQ(bubbles.back().id, 24u);
    // Expired bubbles go before new ones are added.
    addReactionBubbles(bubbles, {}, now + std::chrono::seconds(4), serial, half);
    EXPECT_TRUE(bubbles.empty());
}

protocol::SongRequestWire record(std::uint8_t channel, std::uint8_t action, std::uint64_t track, std::uint8_t count,
                                 std::string title = "Song", std::string artist = "Band") {
    protocol::SongRequestWire r;
    r.channel = channel;
    r.action = action;
    r.trackID = track;
    r.count = count;
    r.title = std::move(title);
    r.artist = std::move(artist);
    return r;
}

std::vector<std::uint64_t> tracks(const std::vector<extras::SongRequestItem>& list) {
    std::vector<std::uint64_t> ids;
    for (const auto& e : list) ids.push_back(e.trackID);
    return ids;
}

TEST(DJSongRequests, RankKeepsEqualCountsInOrder) {
    std::vector<extras::SongRequestItem> list;
    applySongRequestRecord(list, record(0, 0, 7, 1, "Seven"), std::nullopt);
    applySongRequestRecord(list, record(0, 0, 9, 1, "Nine"), std::nullopt);
    applySongRequestRecord(list, record(0, 0, 7, 3, "Seven"), std::nullopt);
    EXPECT_EQ(tracks(list), (std::vector<std::uint64_t>{7, 9}));
    applySongRequestRecord(list, record(0, 0, 9, 3, "Nine"), std::nullopt);
    EXPECT_EQ(tracks(list), (std::vector<std::uint64_t>{7, 9}));
    applySongRequestRecord(list, record(0, 0, 11, 0, "Eleven"), std::nullopt);
    EXPECT_EQ(list.back().count, 1);
    EXPECT_FALSE(applySongRequestRecord(list, record(0, 7, 7, 1), std::nullopt));
    EXPECT_EQ(list.size(), 3u);
}

TEST(DJSongRequests, TitleOnlyRequestsStayApart) {
    std::vector<extras::SongRequestItem> list;
    applySongRequestRecord(list, record(1, 0, 0, 1, "First", "A"), std::nullopt);
    applySongRequestRecord(list, record(1, 0, 0, 1, "Second", "B"), std::nullopt);
    ASSERT_EQ(list.size(), 2u);
    // A done record naming one title removes that one only.
    applySongRequestRecord(list, record(1, 1, 0, 0, "Second", "B"), std::nullopt);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, "First");
    removeSongRequest(list, list[0]);
    EXPECT_TRUE(list.empty());
}

// The list as ranking it whole after every record would make it: the entry replaced in place
// or appended, a stable sort by count, then only the first kMaxDJSongRequests kept.
void applyByResorting(std::vector<extras::SongRequestItem>& list, const protocol::SongRequestWire& r) {
    if (r.action != protocol::SongRequestWire::kActionRequest) {
        applySongRequestRecord(list, r, std::nullopt);
        return;
    }
    auto item = *extras::songRequestItem(r);
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const auto& e) { return e.channel == item.channel && e.key() == item.key(); });
    if (it != list.end()) {
        *it = item;
    } else {
        list.push_back(item);
    }
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    if (list.size() > kMaxDJSongRequests) list.resize(kMaxDJSongRequests);
}

// Fault: the list had no bound and was sorted whole for every record (3,000 requests took
// 20.8 s in a sanitizer build).
TEST(DJSongRequests, AFullListKeepsTheHighestRankedAndDropsTheRest) {
    std::vector<extras::SongRequestItem> list;
    for (std::uint64_t track = 1; track <= 3000; ++track) {
        applySongRequestRecord(list, record(0, 0, track, track % 7 == 0 ? 2 : 1), std::nullopt);
    }
    ASSERT_EQ(list.size(), kMaxDJSongRequests);
    // Every track asked for twice got in (428 of them); the rest are the first ones asked once.
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].count, 2) << i;
        EXPECT_EQ(list[i].trackID, 7 * (i + 1)) << i;
    }
    // A new request that ranks last in a full list is not taken; one that ranks higher pushes
    // the last out.
    EXPECT_FALSE(applySongRequestRecord(list, record(0, 0, 5000, 2), std::nullopt));
    EXPECT_EQ(list.back().trackID, 700u);
    EXPECT_TRUE(applySongRequestRecord(list, record(0, 0, 5001, 3), std::nullopt));
    EXPECT_EQ(list.size(), kMaxDJSongRequests);
    EXPECT_EQ(list.front().trackID, 5001u);
    EXPECT_EQ(list.back().trackID, 693u);
}

TEST(DJSongRequests, InsertingAtTheRankGivesTheOrderOfResortingEverything) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> track(1, 160);
    std::uniform_int_distribution<int> count(0, 9);
    std::uniform_int_distribution<int> action(0, 19);
    std::vector<extras::SongRequestItem> ranked;
    std::vector<extras::SongRequestItem> resorted;
    for (int i = 0; i < 4000; ++i) {
        const int roll = action(random);
        // Mostly requests (new ones and count changes, up or down); now and then a removal, and
        // rarely a clear.
        const std::uint8_t a = roll < 17 ? 0 : roll < 19 ? 2 : 4;
        const auto r = record(static_cast<std::uint8_t>(track(random) % 2), a, static_cast<std::uint64_t>(track(random)),
                              static_cast<std::uint8_t>(count(random)));
        applySongRequestRecord(ranked, r, std::nullopt);
        applyByResorting(resorted, r);
        ASSERT_EQ(ranked, resorted) << i;
    }
}

TEST(DJSongRequests, ChannelFilterAndClear) {
    std::vector<extras::SongRequestItem> list;
    EXPECT_FALSE(applySongRequestRecord(list, record(0, 0, 1, 1), VelvaneChannel::green));
    EXPECT_FALSE(applySongRequestRecord(list, record(3, 0, 1, 1), std::nullopt));
    EXPECT_TRUE(applySongRequestRecord(list, record(1, 0, 1, 1), VelvaneChannel::green));
    applySongRequestRecord(list, record(0, 0, 2, 1), std::nullopt);
    applySongRequestRecord(list, record(1, 4, 0, 0), std::nullopt);
    EXPECT_EQ(tracks(list), (std::vector<std::uint64_t>{2}));
}

}  // namespace
}  // namespace velvane::dj
