/*
 * Runs the details row's rules as plain functions, with no window: each test builds small engine,
 * reaction or DJ values, passes them to one rule or a few, and compares the rows, texts, tones or
 * numbers that come back. Most tests loop over a local table of cases whose `what` text is
 * streamed into the failure message, so a failing row names itself. The builders `guest`, `room`,
 * `summaryOf` and `dj` fill only the fields that the rules under test look at. No state passes
 * from one test to another.
 */
#include "app/details_row/details_row_rules.h"

#include "engine/control_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace velvane::app {
namespace {

using engine::GuestInfo;
using engine::GuestSyncQuality;
using protocol::VelvaneChannel;

// A guest with an id whose text starts with the number's hex digits.
GuestInfo guest(std::uint32_t number, std::optional<VelvaneChannel> channel, std::string name = "Ana") {
    // The number goes in with its highest byte first and the other bytes stay zero. 0x1A2B3C4D
    // gives the bytes 1A 2B 3C 4D, so the id's text starts with "1a2b3c4d" in one case or the
    // other, and numbers below 0x100 give ids whose first six digits are all zero.
    protocol::Uuid::Bytes bytes{};
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number >> (24 - 8 * i));
    GuestInfo g;
    g.id = protocol::Uuid(bytes);
    g.name = std::move(name);
    g.channel = channel;
    return g;
}

// `onChannel` guests on red and `inLobby` without a channel; the first `drifting` of them drift.
std::vector<GuestInfo> room(int onChannel, int inLobby, int drifting) {
    std::vector<GuestInfo> guests;
    // Guests on a channel come first, so drift falls on them before it reaches the lobby:
    // `room(10, 0, 1)` gives ten guests on red with one drifting, and `room(0, 2, 2)` gives two
    // drifting guests without a channel.
    for (int i = 0; i < onChannel + inLobby; ++i) {
        GuestInfo g =
            guest(static_cast<std::uint32_t>(i), i < onChannel ? std::optional(VelvaneChannel::red) : std::nullopt);
        if (i < drifting) g.driftCorrections = 1;
        guests.push_back(g);
    }
    return guests;
}

TEST(DetailsRowRules, SyncSummaryAndColours) {
    struct Case {
        const char* what;
        int onChannel, inLobby, drifting;
        const char* text;
        SyncTone tone;
    };
    // The tone depends on both the number drifting and their share of the guests on a channel. 1
    // of 10 is a tenth and stays fair, and 1 of 2 is a half and turns poor. 3 of 20 is only 0.15,
    // but three drifting guests are enough for poor. With nobody on a channel there is no share to
    // take, so two drifting guests give fair.
    const Case cases[] = {
        {"no guests", 0, 0, 0, "In sync", SyncTone::good},
        {"1 of 10 drifting", 10, 0, 1, "1 drifting", SyncTone::fair},
        {"1 of 2 reaches a quarter", 2, 0, 1, "1 drifting", SyncTone::poor},
        {"3 of 20: below a quarter but three", 20, 0, 3, "3 drifting", SyncTone::poor},
        {"2 drifting, nobody on a channel", 0, 2, 2, "2 drifting", SyncTone::fair},
    };
    for (const auto& c : cases) {
        const auto guests = room(c.onChannel, c.inLobby, c.drifting);
        const SyncSummary sync = syncSummary(guests);
        EXPECT_EQ(sync.text, c.text) << c.what;
        EXPECT_EQ(sync.tone, c.tone) << c.what;
    }
}

// The summary keeps the dot's hue and reads on the card's panel: the inks made for text on a
// green or yellow fill gave 1.04:1 and 1.11:1 there.
TEST(DetailsRowRules, SyncSummaryInkReadsOnThePanel) {
    const panels::Rgb panel{31 / 255.0, 31 / 255.0, 31 / 255.0};
    struct Case {
        SyncTone tone;
        panels::Rgb ink;
        double contrast;  // rounded to 0.01
    };
    // The ratios are for the panel's grey, 31 of 255. White has luminance 1 and the panel about
    // 0.0137, so (1 + 0.05) / (0.0137 + 0.05) gives 16.48. A change to the panel's grey means
    // working out all three again.
    const Case cases[] = {
        {SyncTone::good, {0.188, 0.89, 0.478}, 9.72},
        {SyncTone::fair, {1.0, 0.839, 0.039}, 11.67},
        {SyncTone::poor, {1.0, 1.0, 1.0}, 16.48},
    };
    for (const auto& c : cases) {
        const panels::Rgb ink = syncSummaryInk(c.tone);
        EXPECT_EQ(ink, c.ink) << static_cast<int>(c.tone);
        EXPECT_NEAR(panels::contrastRatio(ink, panel), c.contrast, 0.005) << static_cast<int>(c.tone);
        // The arguments are swapped against the line above, so this also holds the ratio to being
        // the same in either order. 4.5 is the usual minimum for normal-sized text.
        EXPECT_GE(panels::contrastRatio(panel, ink), 4.5);
    }
    // As the window's models hand it over.
    EXPECT_EQ(panels::colourText(syncSummaryInk(SyncTone::fair)), "#FFFFD60A");
    // The text is #AARRGGBB with alpha first, and each part is scaled by 255 and rounded: 0.8
    // gives 204, which is CC. Above, 0.839 gives 213.9 and has to come out as D6 (214), which
    // cutting off the fraction would miss.
    EXPECT_EQ(panels::colourText({1, 1, 1}, 0.8), "#CCFFFFFF");
    EXPECT_EQ(panels::colourText({0.24, 0.24, 0.24}), "#FF3D3D3D");
    // The ratio itself: black on white is 21, a colour on itself 1, the old inks unreadable.
    EXPECT_NEAR(panels::contrastRatio({0, 0, 0}, {1, 1, 1}), 21.0, 1e-9);
    EXPECT_NEAR(panels::contrastRatio(panel, panel), 1.0, 1e-9);
    EXPECT_NEAR(panels::contrastRatio({4 / 255.0, 33 / 255.0, 15 / 255.0}, panel), 1.04, 0.005);
    EXPECT_NEAR(panels::contrastRatio({26 / 255.0, 21 / 255.0, 0}, panel), 1.11, 0.005);
}

TEST(DetailsRowRules, SyncWarning) {
    // Only whether a measurement exists matters in this table, so any time would do.
    const std::optional<platform::WallTime> measured = platform::WallTime{std::chrono::seconds(1)};
    struct Case {
        const char* what;
        GuestSyncQuality quality;
        bool advertising, hearing;
        std::optional<platform::WallTime> measuredAt;
        bool warned;
    };
    // Three separate reasons warn: a quality other than good, not being advertised, and hearing
    // the monitor without a measured delay. The last needs both halves, which is why the final
    // row, never measured but not hearing the monitor either, stays quiet.
    const Case cases[] = {
        {"all well", GuestSyncQuality::good, true, false, std::nullopt, false},
        {"fair", GuestSyncQuality::fair, true, false, measured, true},
        {"poor", GuestSyncQuality::poor, true, false, measured, true},
        {"not advertised while in sync", GuestSyncQuality::good, false, false, measured, true},
        {"monitor heard, never measured", GuestSyncQuality::good, true, true, std::nullopt, true},
        {"monitor heard, measured", GuestSyncQuality::good, true, true, measured, false},
        {"never measured, monitor not heard", GuestSyncQuality::good, true, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(syncWarning(c.quality, c.advertising, c.hearing, c.measuredAt), c.warned) << c.what;
    }
}

TEST(DetailsRowRules, WeakConnectionRows) {
    // One packet lost of 100 is 1% and lists the guest, while Cy's 4 of 1000 is 0.4% and does not.
    // The padded " iPhone " is also treated as no real name, so the row falls back to the id.
    GuestInfo lossy = guest(0x1A2B3C4D, VelvaneChannel::green, " iPhone ");
    lossy.packetsExpected = 100;
    lossy.packetsLost = 1;
    // Bo's `packetsExpected` is left at its default, and the guest must then stay out of the list
    // despite the losses, underruns and drops set here.
    GuestInfo neverExpected = guest(2, VelvaneChannel::red, "Bo");
    neverExpected.packetsLost = 50;
    neverExpected.underruns = 3;
    neverExpected.dropped = 3;
    GuestInfo belowHalf = guest(3, VelvaneChannel::red, "Cy");
    belowHalf.packetsExpected = 1000;
    belowHalf.packetsLost = 4;
    // A single dropped packet is enough, even with no loss. The spaces and the line break around
    // the name have to be trimmed, and a guest without a channel shows a dash in its place.
    GuestInfo dropping = guest(4, std::nullopt, "  Dee\n");
    dropping.packetsExpected = 10;
    dropping.dropped = 1;
    GuestInfo underrun = guest(5, VelvaneChannel::blue, "");
    underrun.packetsExpected = 10;
    underrun.underruns = 1;

    const auto rows = weakConnectionRows({lossy, neverExpected, belowHalf, dropping, underrun});
    // Asserted rather than expected, because the lines below index the rows. They keep the order
    // of the guests passed in.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (WeakConnectionRow{lossy.id, "Guest 1A2B3C", "GREEN"}));
    EXPECT_EQ(rows[1], (WeakConnectionRow{dropping.id, "Dee", "\u2014"}));
    EXPECT_EQ(rows[2], (WeakConnectionRow{underrun.id, "Guest 000000", "BLUE"}));
}

// Builds a reaction summary whose display order is the order of the pairs. An emoji with a count
// of 0 is still listed but does not add to `typeCount`. Pass each emoji once: a repeat would
// overwrite its window count yet be added to the total again.
extras::VelvaneReactionSummary summaryOf(const std::vector<std::pair<std::string, std::int64_t>>& counts) {
    extras::VelvaneReactionSummary s;
    for (const auto& [emoji, count] : counts) {
        s.displayOrder.push_back(emoji);
        s.windowCounts[emoji] = count;
        if (count > 0) ++s.typeCount;
        s.total += count;
    }
    return s;
}

TEST(DetailsRowRules, TilesAndMore) {
    struct Case {
        const char* what;
        int emoji;       // distinct emoji with a count
        int zeroCounts;  // listed with a count of 0
        std::size_t tiles;
        std::int64_t more;
    };
    const Case cases[] = {
        {"none", 0, 0, 0, 0},
        {"eight", 8, 0, 8, 0},
        {"nine", 9, 0, 8, 1},
        {"thirty", 30, 0, 8, 22},
        {"eight and some dropped to 0", 8, 3, 8, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::int64_t>> counts;
        // The zero counts go in ahead of the others, so they would take up tiles if they were
        // dropped only after the cut to eight. The check for "e0" on the first tile catches that
        // too.
        for (int i = 0; i < c.zeroCounts; ++i) counts.emplace_back("z" + std::to_string(i), 0);
        // Counts fall from 40 and stay above 0 even for thirty emoji, where the last gets 11.
        // Thirty therefore means eight tiles and 30 - 8 = 22 more.
        for (int i = 0; i < c.emoji; ++i) counts.emplace_back("e" + std::to_string(i), 40 - i);
        const CrowdReactions crowd = crowdReactions(summaryOf(counts));
        EXPECT_EQ(crowd.tiles.size(), c.tiles) << c.what;
        EXPECT_EQ(crowd.more, c.more) << c.what;
        if (!crowd.tiles.empty()) {
            EXPECT_EQ(crowd.tiles.front().emoji, "e0") << c.what;
        }
    }
    EXPECT_EQ(moreReactionsText(1), "+1");
    EXPECT_EQ(crowdCountsText(0, 0), "0 total \u00B7 0 types");
    EXPECT_EQ(crowdCountsText(1234, 9), "1234 total \u00B7 9 types");
}

TEST(DetailsRowRules, BarWidthsAndOutline) {
    const std::string thumbsDown = "\xF0\x9F\x91\x8E", fire = "\xF0\x9F\x94\xA5", heart = "\xE2\x9D\xA4\xEF\xB8\x8F";
    auto s = summaryOf({{fire, 5}, {thumbsDown, 4}, {heart, 6}});
    s.channelCounts[fire] = {{2, 5}};                   // blue only
    s.channelCounts[heart] = {{0, 3}, {1, 2}, {2, 1}};  // thumbs-down has none
    const CrowdReactions crowd = crowdReactions(s);
    // Tiles keep the display order and are not sorted by count: the heart has the highest count,
    // 6, and still comes last.
    ASSERT_EQ(crowd.tiles.size(), 3u);
    // All five fire reactions are blue, so blue gets the full 22 and the two empty channels the
    // minimum of 3. The heart's 3, 2 and 1 of 6 give 11, about 7.33 and about 3.67, all above that
    // minimum. The thumbs-down has no channel counts and shows three minimum bars.
    EXPECT_EQ(crowd.tiles[0], (ReactionTile{fire, 5, {3, 3, 22}, false}));
    EXPECT_EQ(crowd.tiles[1], (ReactionTile{thumbsDown, 4, {3, 3, 3}, true}));
    EXPECT_EQ(crowd.tiles[2], (ReactionTile{heart, 6, {11, 22.0 * 2 / 6, 22.0 / 6}, false}));
    // max(3, 22 n / max(1, r + g + b))
    EXPECT_DOUBLE_EQ(reactionBarWidth(0, 0, 0, 0), 3);
    // One of 11 would be 22 / 11 = 2, so the minimum of 3 applies.
    EXPECT_DOUBLE_EQ(reactionBarWidth(1, 1, 0, 10), 3);
    EXPECT_DOUBLE_EQ(reactionBarWidth(2, 2, 2, 0), 11);
}

TEST(DetailsRowRules, MonitorRowsPerState) {
    engine::ChannelsState c;
    c.channels[0].source = protocol::VelvaneAudioSource::system();  // red plays this computer's audio
    struct Case {
        const char* what;
        bool on;
        VelvaneChannel monitor;
        std::uint8_t mute, solo;
        std::array<MonitorChannelRow, 3> rows;
    };
    const std::string blocked(engine::kMonitorBlockedText);
    // In the masks bit 0 is red, bit 1 green and bit 2 blue, so a solo of 4 is blue and a mute of
    // 5 is red and blue. A solo overrides the monitor channel: in the third case blue is heard and
    // green is not. Red carries the blocked text in all four cases, even when it is muted or the
    // monitor is off.
    const Case cases[] = {
        {"off, nothing set",
         false,
         VelvaneChannel::green,
         0,
         0,
         {{{VelvaneChannel::red, false, blocked, false, false},
           {VelvaneChannel::green, false, "", false, false},
           {VelvaneChannel::blue, false, "", false, false}}}},
        {"monitoring green",
         true,
         VelvaneChannel::green,
         0,
         0,
         {{{VelvaneChannel::red, false, blocked, false, false},
           {VelvaneChannel::green, true, "", false, false},
           {VelvaneChannel::blue, false, "", false, false}}}},
        {"blue soloed while the monitor channel is green",
         true,
         VelvaneChannel::green,
         0,
         4,
         {{{VelvaneChannel::red, false, blocked, false, false},
           {VelvaneChannel::green, false, "", false, false},
           {VelvaneChannel::blue, true, "", false, true}}}},
        {"red and blue muted, monitor off",
         false,
         VelvaneChannel::green,
         5,
         0,
         {{{VelvaneChannel::red, false, blocked, true, false},
           {VelvaneChannel::green, false, "", false, false},
           {VelvaneChannel::blue, false, "", true, false}}}},
    };
    for (const auto& k : cases) {
        // One state is reused for all the cases, so each field that the table varies is set again
        // here. Red's source stays as set above.
        c.hearWhatCrowdHears = k.on;
        c.monitorChannel = k.monitor;
        c.monitorMuteMask = k.mute;
        c.monitorSoloMask = k.solo;
        const auto rows = monitorChannelRows(c);
        ASSERT_EQ(rows.size(), 3u) << k.what;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i], k.rows[i]) << k.what << " channel " << i;
    }
}

dj::RemoteDJInfo dj(std::uint32_t n, std::string name, std::optional<VelvaneChannel> channel = std::nullopt,
                    std::optional<VelvaneChannel> requested = std::nullopt) {
    dj::RemoteDJInfo info;
    // Borrows the id scheme of `guest`, so two DJs in one test need different numbers to be told
    // apart.
    info.id = guest(n, std::nullopt).id;
    info.name = std::move(name);
    info.channel = channel;
    info.requestedChannel = requested;
    return info;
}

TEST(DetailsRowRules, DJRequestButtonsFollowTheHeldChannels) {
    struct Case {
        const char* what;
        std::vector<dj::RemoteDJInfo> seated;
        std::array<bool, 3> enabled;
    };
    const Case cases[] = {
        {"no DJ seated", {}, {true, true, true}},
        {"green held", {dj(10, "Mira", VelvaneChannel::green)}, {true, false, true}},
        {"all held",
         {dj(10, "A", VelvaneChannel::red), dj(11, "B", VelvaneChannel::green), dj(12, "C", VelvaneChannel::blue)},
         {false, false, false}},
    };
    const std::vector<dj::RemoteDJInfo> pending = {dj(1, "Echo"), dj(2, "Kai")};
    for (const auto& c : cases) {
        // What a pending DJ may be given depends on the seated DJs alone, so both rows carry the
        // same three flags, in the order red, green, blue.
        const auto rows = djRequestRows(pending, c.seated);
        ASSERT_EQ(rows.size(), 2u) << c.what;
        EXPECT_EQ(rows[0], (DJRequestRow{pending[0].id, "Echo", c.enabled})) << c.what;
        EXPECT_EQ(rows[1], (DJRequestRow{pending[1].id, "Kai", c.enabled})) << c.what;
    }
}

TEST(DetailsRowRules, ChannelRequests) {
    // Mira holds green and asks for nothing, so she gives no row. Nova holds blue and asks for
    // red, and the row carries the channel asked for, not the one held.
    const std::vector<dj::RemoteDJInfo> seated = {dj(1, "Mira", VelvaneChannel::green),
                                                  dj(2, "Nova", VelvaneChannel::blue, VelvaneChannel::red)};
    const auto rows = channelRequestRows(seated);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (ChannelRequestRow{seated[1].id, "Nova", VelvaneChannel::red}));
    EXPECT_EQ(channelRequestText("Nova", VelvaneChannel::red), "Nova \u2192 RED");
    EXPECT_EQ(channelRequestText("Nova", std::nullopt), "Nova \u2192 ");
}

}  // namespace
}  // namespace velvane::app
