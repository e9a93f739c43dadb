/*
 * Tests the channel page's rules as plain functions: values go in, and a text, a count or a
 * verdict comes back, with no page drawn and no engine running. Where a rule has several cases, a
 * table lists inputs beside the expected result and one loop runs the rows, so a new case needs
 * only a new row. The tests share nothing but the three channel constants and can run in any
 * order.
 */
#include "app/channel_page/channel_page_rules.h"
#include "engine/control_rules.h"

#include <gtest/gtest.h>

namespace velvane::app {
namespace {

using protocol::VelvaneChannel;
constexpr auto R = VelvaneChannel::red;
constexpr auto G = VelvaneChannel::green;
constexpr auto B = VelvaneChannel::blue;

// The limit counts UTF-8 bytes, not characters, and a character is kept whole or dropped. Line
// breaks and tabs inside the text become blanks, while those at the ends go, so a caption of
// blanks alone is sent as empty.
TEST(ChannelPageCaption, SendCleansLineBreaksTabsEndsAndLength) {
    const std::string fortySeven(47, 'a');
    struct Case {
        const char* what;
        std::string typed;
        std::string sent;
    };
    // After 47 letters a 2-byte character would fill bytes 48 and 49, so the result stops at 47;
    // after 46 it ends exactly at 48 and only the z goes. In the last row, cutting the 58 bytes
    // before trimming would leave just 38 letters.
    const Case cases[] = {
        {"blanks around", "  Song A  ", "Song A"},
        {"line feed and tab inside", " Song\nby\tBand ", "Song by Band"},
        {"line breaks and tabs at the ends", "\n\t Intro \r\n", "Intro"},
        {"empty", "", ""},
        {"blanks only", " \t\n ", ""},
        {"exactly 48 bytes", std::string(48, 'x'), std::string(48, 'x')},
        {"49 bytes", std::string(49, 'x'), std::string(48, 'x')},
        {"a 2-byte character across byte 48 is dropped whole", fortySeven + "\u00E9z", fortySeven},
        {"a 2-byte character ending at byte 48 stays", std::string(46, 'a') + "\u00E9z",
         std::string(46, 'a') + "\u00E9"},
        {"a 4-byte emoji across byte 48", std::string(46, 'a') + "\U0001F3B5", std::string(46, 'a')},
        {"cut after trimming, not before", std::string(10, ' ') + std::string(48, 'y'), std::string(48, 'y')},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanedChannelCaption(c.typed), c.sent) << c.what;
}

// A DJ on the channel wins over the rest: the first row is also off, yet its line names the DJ.
// The words do not match the enumerator names, as pending reads Waiting and waiting reads
// Connecting.
TEST(ChannelPageStatusLine, DJFirstThenOffThenTheSourceTitle) {
    using dj::DJLinkStatus;
    struct Case {
        std::optional<std::pair<std::string, DJLinkStatus>> dj;
        bool off;
        const char* title;
        const char* expected;
    };
    const Case cases[] = {
        {std::pair{std::string("Nova"), DJLinkStatus::pending}, true, "Off", "DJ \u00B7 Nova \u00B7 Waiting"},
        {std::pair{std::string("Nova"), DJLinkStatus::waiting}, false, "x", "DJ \u00B7 Nova \u00B7 Connecting"},
        {std::pair{std::string("Nova"), DJLinkStatus::live}, false, "x", "DJ \u00B7 Nova \u00B7 Live"},
        {std::pair{std::string("Nova"), DJLinkStatus::dropped}, false, "x", "DJ \u00B7 Nova \u00B7 Dropped"},
        {std::nullopt, true, "Off", "Off"},
        {std::nullopt, false, "Sync Check", "Sync Check"},
        {std::nullopt, false, "This computer\u2019s audio", "This computer\u2019s audio"},
    };
    for (const Case& c : cases) EXPECT_EQ(channelStatusLine(c.dj, c.off, c.title), c.expected);
}

// Echo stands first in the roster but holds blue, so a lookup that took the first entry would fail
// here. A channel nobody holds gives an empty optional.
TEST(ChannelPageStatusLine, TheDJOnTheChannelIsTheRosterEntryHoldingIt) {
    engine::DJsState djs;
    dj::RemoteDJInfo seated;
    seated.name = "Nova";
    seated.channel = G;
    dj::RemoteDJInfo other;
    other.name = "Echo";
    other.channel = B;
    djs.remoteDJs = {other, seated};
    EXPECT_EQ(djOnChannel(djs, G)->name, "Nova");
    EXPECT_FALSE(djOnChannel(djs, R).has_value());
    EXPECT_EQ(pageTitle(""), "Party");
    EXPECT_EQ(pageTitle("Rooftop"), "Rooftop");
}

TEST(ChannelPageMonitor, ButtonTextsInEachState) {
    const std::string_view blocked = engine::kMonitorBlockedText;
    struct Case {
        const char* what;
        VelvaneChannel page;
        std::optional<VelvaneChannel> monitored;
        // A reason here replaces the help text but leaves the button's name as it is.
        std::optional<std::string_view> blocked;
        bool monitoringThis;
        // Set only when the monitor is on a channel other than the page's, and then it is that
        // channel.
        std::optional<VelvaneChannel> dot;
        std::string help;
        std::string name;
    };
    const Case cases[] = {
        {"this channel heard", R, R, std::nullopt, true, std::nullopt, "Monitoring RED \u2014 tap to stop",
         "Stop monitoring RED"},
        {"monitor off", R, std::nullopt, std::nullopt, false, std::nullopt, "Hear what the crowd hears on RED",
         "Monitor RED"},
        {"another channel heard", R, G, std::nullopt, false, G, "Monitoring GREEN. Tap to hear RED",
         "Monitoring GREEN, monitor RED"},
        {"blocked: the reason is the help", B, std::nullopt, blocked, false, std::nullopt, std::string(blocked),
         "Monitor BLUE"},
    };
    for (const Case& c : cases) {
        const MonitorButtonTexts texts = monitorButtonTexts(c.page, c.monitored, c.blocked);
        EXPECT_EQ(texts.monitoringThis, c.monitoringThis) << c.what;
        EXPECT_EQ(texts.dot, c.dot) << c.what;
        EXPECT_EQ(texts.help, c.help) << c.what;
        EXPECT_EQ(texts.name, c.name) << c.what;
    }
}

// One of three things is enough for the warning: an overall quality below good, advertising that
// is not running, or a monitor that is on with no delay measured. With the monitor off, a missing
// measurement does not count.
TEST(ChannelPageMonitor, SyncWarning) {
    using Q = engine::GuestSyncQuality;
    struct Case {
        Q overall;
        bool advertising, hearing, measured, warned;
    };
    const Case cases[] = {
        {Q::good, true, false, false, false},
        {Q::good, true, true, true, false},
        {Q::fair, true, false, false, true},
        {Q::poor, true, false, false, true},
        {Q::good, false, false, false, true},
        {Q::good, true, true, false, true},  // monitor on, no delay measured
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channelPageSyncWarning(c.overall, c.advertising, c.hearing, c.measured), c.warned);
    }
}

// The array runs red, green, blue. Guests 4 and 5 have no channel and count nowhere, so six guests
// add up to 3 + 0 + 1 = 4.
TEST(ChannelPageCircles, CountsForAllThreeChannels) {
    EXPECT_EQ(attendanceCounts({}), (std::array<std::int64_t, 3>{0, 0, 0}));
    std::vector<engine::GuestInfo> guests(6);
    guests[0].channel = R;
    guests[1].channel = R;
    guests[2].channel = R;
    guests[3].channel = B;
    // guests[4], [5]: in the lobby
    EXPECT_EQ(attendanceCounts(guests), (std::array<std::int64_t, 3>{3, 0, 1}));
}

// An emoji gets a cell only if it has a count both in the window and on the asked channel.
TEST(ChannelPageCrowd, ReactionCellsOfThisChannelInDisplayOrder) {
    extras::VelvaneReactionSummary summary;
    const char* emoji[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
    for (const char* e : emoji) {
        summary.displayOrder.emplace_back(e);
        summary.windowCounts[e] = 5;
        summary.channelCounts[e][1] = 2;  // green
    }
    summary.channelCounts["c"] = {{0, 5}};  // only on red: counted in the window, 0 on green
    summary.windowCounts["d"] = 0;          // not in the window at all
    const auto green = channelReactionCells(summary, G);
    // Eleven emoji less c and d leave nine; the cap of eight cells then drops k, the last in
    // display order.
    ASSERT_EQ(green.size(), 8u);
    const std::vector<std::string> expected = {"a", "b", "e", "f", "g", "h", "i", "j"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(green[i].first, expected[i]);
        EXPECT_EQ(green[i].second, 2);
    }
    const auto red = channelReactionCells(summary, R);
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0], (std::pair<std::string, std::int64_t>{"c", 5}));
    EXPECT_TRUE(channelReactionCells(summary, B).empty());
}

TEST(ChannelPageCrowd, SourceBoxAndQueueLines) {
    using protocol::VelvaneAudioSource;
    EXPECT_EQ(sourceBoxFor(VelvaneAudioSource::crowdQueue()), SourceBox::crowdQueue);
    EXPECT_EQ(sourceBoxFor(VelvaneAudioSource::syncCheck()), SourceBox::syncCheck);
    EXPECT_EQ(sourceBoxFor(VelvaneAudioSource::system()), SourceBox::none);
    EXPECT_EQ(sourceBoxFor(VelvaneAudioSource::off()), SourceBox::none);
    EXPECT_EQ(kSyncCheckLine, "Click \u00B7 4/4 at 60 BPM");
    EXPECT_EQ(crowdQueueNowPlayingLine("Band", "Anna"), "Band \u00B7 Anna");
    extras::CrowdQueueItem item;
    item.up = {protocol::Uuid::random()};
    item.down = {protocol::Uuid::random(), protocol::Uuid::random(), protocol::Uuid::random()};
    // One vote up less three down: a score may fall below zero.
    EXPECT_EQ(item.score(), -2);
}

// The end instant itself already allows a resync, while one nanosecond earlier does not. With no
// pause set, it is allowed.
TEST(ChannelPageResync, AllowedFromTheEndOfTheEnginesPause) {
    constexpr platform::HostNanos end = 11'000'000'000;
    struct Case {
        std::optional<platform::HostNanos> pausedUntil;
        platform::HostNanos now;
        bool allowed;
    };
    const Case cases[] = {
        {std::nullopt, 0, true},
        {end, end - 100'000'000, false},  // 9.9 s into the pause
        {end, end - 1, false},
        {end, end, true},  // 10.0 s itself
        {end, end + 1, true},
    };
    for (const Case& c : cases) EXPECT_EQ(resyncEveryoneAllowed(c.pausedUntil, c.now), c.allowed) << c.now;
}

}  // namespace
}  // namespace velvane::app
