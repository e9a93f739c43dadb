/*
 * Checks how one channel's dashboard column is derived from the published state: fill, ink,
 * headphone badges, level bars, skip share, source line, listener count and bubble time. Each test
 * starts from a default state, edits the few fields it is about, derives the column and compares
 * it with expected values. Small text and colour functions are then fed from the column's fields,
 * so these tests cover the path from state to what is shown. Columns are results of a derivation,
 * so they have to be computed again after the state changes.
 */
#include "app/dashboard/channel_column.h"
#include "panels/channel_badge_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace velvane::app {
namespace {

using engine::HostPublishedState;
using protocol::VelvaneAudioSource;
using protocol::VelvaneChannel;

// Short names keep the case tables readable; the raw values 0, 1 and 2 index the channel array and
// the bits of the mute and solo masks.
constexpr auto R = VelvaneChannel::red;
constexpr auto G = VelvaneChannel::green;
constexpr auto B = VelvaneChannel::blue;

// The number goes into the last byte of the id, so guests with different numbers are different
// people. An empty channel makes a guest who has joined but listens to none of the three.
engine::GuestInfo guestOn(std::uint8_t number, std::optional<VelvaneChannel> channel) {
    engine::GuestInfo guest;
    protocol::Uuid::Bytes bytes{};
    bytes[15] = number;
    guest.id = protocol::Uuid(bytes);
    guest.channel = channel;
    return guest;
}

// Sets source and streaming flag together, because a column depends on both; the source defaults
// to this computer's sound.
void stream(HostPublishedState& s, VelvaneChannel c, VelvaneAudioSource source = VelvaneAudioSource::system()) {
    auto& channel = s.channels.channels[protocol::rawValue(c)];
    channel.source = source;
    channel.isStreaming = true;
}

// The whole state is passed beside the channel, since guests, DJs, reactions and monitor settings
// live outside the channel's own entry.
ChannelColumn columnOf(const HostPublishedState& s, VelvaneChannel c) {
    return channelColumn(s, s.channels.channels[protocol::rawValue(c)]);
}

TEST(ChannelColumn, FillAndInkFollowTheChannelWhileItStreams) {
    HostPublishedState s;
    stream(s, R);
    stream(s, G);
    const auto columns = channelColumns(s);
    // Stops the test here on a wrong count, as the loop below reads three entries without
    // checking.
    ASSERT_EQ(columns.size(), 3u);
    struct Expected {
        VelvaneChannel channel;
        ColumnFill fill;
        ColumnInk ink;
        bool barsActive;
        std::string_view status;
    };
    // Green has an ink of its own while red shares white with blue. The idle blue column shows
    // slate and muted text instead of its channel colour.
    const Expected expected[] = {
        {R, ColumnFill::red, ColumnInk::white, true, "\u25CF LIVE"},
        {G, ColumnFill::green, ColumnInk::greenInk, true, "\u25CF LIVE"},
        {B, ColumnFill::slate, ColumnInk::mutedText, false, "OFF"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(columns[i].channel, expected[i].channel);
        EXPECT_EQ(columns[i].fill, expected[i].fill) << i;
        EXPECT_EQ(columns[i].ink, expected[i].ink) << i;
        EXPECT_EQ(columns[i].barsActive, expected[i].barsActive) << i;
        EXPECT_EQ(statusText(columns[i].isStreaming), expected[i].status) << i;
    }
    // The columns computed earlier don't change with the state, so blue is derived anew from here
    // on.
    stream(s, B);
    EXPECT_EQ(columnOf(s, B).fill, ColumnFill::blue);
    EXPECT_EQ(columnOf(s, B).ink, ColumnInk::white);
}

TEST(ChannelColumn, HeadphoneBadgesAndBars) {
    // The arrays hold one flag per channel in red, green, blue order, matching the order of the
    // derived columns.
    struct Case {
        const char* what;
        std::function<void(HostPublishedState&)> edit;
        // red, green, blue
        bool muted[3], soloed[3], heard[3], barsActive[3];
    };
    // Bars move when a channel streams and either monitoring is off or that channel is the one
    // heard. In the first case monitoring is off, so red and blue move although red is muted. In
    // the second the solo makes green the heard channel, but green doesn't stream, so its bars
    // stand still too. In the third blue both streams and is heard.
    const Case cases[] = {
        {"monitor off, red muted: the badge stays, nobody is heard, streaming bars move",
         [](HostPublishedState& s) {
             stream(s, R);
             stream(s, B);
             // Bit 0 is red.
             s.channels.monitorMuteMask = 1;
         },
         {true, false, false},
         {false, false, false},
         {false, false, false},
         {true, false, true}},
        {"monitoring with green soloed: red and blue bars stand still although they stream",
         [](HostPublishedState& s) {
             stream(s, R);
             stream(s, B);
             s.channels.hearWhatCrowdHears = true;
             // Bit 1 is green: 1 << 1 = 2.
             s.channels.monitorSoloMask = 2;
         },
         {false, false, false},
         {false, true, false},
         {false, true, false},
         {false, false, false}},
        {"monitoring blue",
         [](HostPublishedState& s) {
             stream(s, B);
             s.channels.hearWhatCrowdHears = true;
             s.channels.monitorChannel = B;
         },
         {false, false, false},
         {false, false, false},
         {false, false, true},
         {false, false, true}},
    };
    for (const Case& c : cases) {
        HostPublishedState s;
        c.edit(s);
        const auto columns = channelColumns(s);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(columns[i].muted, c.muted[i]) << c.what << " #" << i;
            EXPECT_EQ(columns[i].soloed, c.soloed[i]) << c.what << " #" << i;
            EXPECT_EQ(columns[i].heard, c.heard[i]) << c.what << " #" << i;
            EXPECT_EQ(columns[i].barsActive, c.barsActive[i]) << c.what << " #" << i;
        }
    }
}

// The bars are white while they move and grey while still, on every card: never the card's
// ink (dark green on a live green card, white on a live card whose monitor is elsewhere).
TEST(ChannelColumn, LevelBarsAreWhiteWhileTheyMoveAndGreyOtherwise) {
    const LevelBarsColour moving{1.0, 0.8};
    const LevelBarsColour still{0.24, 1.0};
    struct Case {
        const char* what;
        std::function<void(HostPublishedState&)> edit;
        VelvaneChannel channel;
        ColumnInk ink;
        LevelBarsColour bars;
    };
    // The ink is checked next to the bars because the two follow different rules. Red keeps its
    // white ink as long as it streams, even while its bars go grey because the headphones are on
    // blue.
    const Case cases[] = {
        {"live red, monitor off", [](HostPublishedState& s) { stream(s, R); }, R, ColumnInk::white, moving},
        {"live green: white bars, not the green ink", [](HostPublishedState& s) { stream(s, G); }, G,
         ColumnInk::greenInk, moving},
        {"live red while the monitor is on blue: grey, not the white ink",
         [](HostPublishedState& s) {
             stream(s, R);
             stream(s, B);
             s.channels.hearWhatCrowdHears = true;
             s.channels.monitorChannel = B;
         },
         R, ColumnInk::white, still},
        {"the monitored blue moves",
         [](HostPublishedState& s) {
             stream(s, B);
             s.channels.hearWhatCrowdHears = true;
             s.channels.monitorChannel = B;
         },
         B, ColumnInk::white, moving},
        {"off", [](HostPublishedState&) {}, G, ColumnInk::mutedText, still},
    };
    for (const Case& c : cases) {
        HostPublishedState s;
        c.edit(s);
        const ChannelColumn column = columnOf(s, c.channel);
        EXPECT_EQ(column.ink, c.ink) << c.what;
        // The colour is worked out from the activity flag alone, which is why the ink can't leak
        // into it.
        EXPECT_EQ(levelBarsColour(column.barsActive), c.bars) << c.what;
    }
}

// The badge shows the number of skippers and disappears at zero. The help text's total is the
// largest of the listener count, the skip count and 1: with 4 skips and 2 listeners it reads "4 of
// 4", and with nothing counted "0 of 1", so the share can't exceed the whole.
TEST(ChannelColumn, SkipBadgeAndItsShare) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> skipUnique, skipListeners;
        std::string badge, help;
    };
    const Case cases[] = {
        // The summary counted no listeners on the channel: the share is of the skippers
        // themselves, never "3 of 1".
        {"no listener entry", 3, std::nullopt, "\u23E9 3", "3 of 3 want a skip"},
        {"fewer listeners than skips", 4, 2, "\u23E9 4", "4 of 4 want a skip"},
        {"listeners counted", 3, 5, "\u23E9 3", "3 of 5 want a skip"},
        {"one of one", 1, 0, "\u23E9 1", "1 of 1 want a skip"},
        {"no skips", 0, 5, "", "0 of 5 want a skip"},
        {"no entry", std::nullopt, std::nullopt, "", "0 of 1 want a skip"},
    };
    for (const Case& c : cases) {
        HostPublishedState s;
        // An empty optional leaves the map without an entry, which is a different input from an
        // entry of 0; the table has cases for both.
        if (c.skipUnique) s.party.reactionSummary.skipUnique[R] = *c.skipUnique;
        if (c.skipListeners) s.party.reactionSummary.skipListeners[R] = *c.skipListeners;
        const ChannelColumn column = columnOf(s, R);
        EXPECT_EQ(skipBadgeText(column.skips), c.badge) << c.what;
        EXPECT_EQ(panels::skipHelpText(column.skips, column.skipListeners), c.help) << c.what;
    }
}

TEST(ChannelColumn, SourceLine) {
    // A random id is enough, because the test track and the source that refers to it are given the
    // same one.
    const protocol::Uuid trackID = protocol::Uuid::random();
    struct Case {
        const char* what;
        std::function<void(HostPublishedState&)> edit;
        std::string line;
    };
    // The cases run from the weakest title to the strongest. The source's own title gives way to
    // the chosen file's title, that to a file set on the channel itself, and a DJ holding the
    // channel replaces them all.
    const Case cases[] = {
        {"off", [](HostPublishedState&) {}, "Off"},
        {"this computer", [](HostPublishedState& s) { stream(s, R); }, VelvaneAudioSource::system().title()},
        {"chosen file",
         [](HostPublishedState& s) {
             s.party.chosenFileTitle = "Night Drive";
             stream(s, R, VelvaneAudioSource::chosenFile());
         },
         "Night Drive"},
        {"chosen file of its own, whatever was chosen later",
         [](HostPublishedState& s) {
             s.party.chosenFileTitle = "Night Drive";
             stream(s, R, VelvaneAudioSource::chosenFile());
             // The file belongs to the channel here, so the party-wide title set above must not
             // show through.
             s.channels.channels[0].file = "/music/sunrise.mp3";
             s.channels.channels[0].fileTitle = "Sunrise";
         },
         "Sunrise"},
        {"test track by its listed name",
         [&](HostPublishedState& s) {
             s.party.testTracks.push_back({trackID, "/music/a.mp3", "Warm-up"});
             stream(s, R, VelvaneAudioSource::testTrack(trackID));
         },
         "Warm-up"},
        {"a DJ holds it, whatever its source",
         [](HostPublishedState& s) {
             stream(s, R, VelvaneAudioSource::crowdQueue());
             dj::RemoteDJInfo ana;
             ana.name = "Ana";
             ana.channel = R;
             dj::RemoteDJInfo bo;
             bo.name = "Bo";
             bo.channel = G;
             // The DJ on green comes first in the list, so taking the first entry instead of
             // matching the channel would fail.
             s.djs.remoteDJs = {bo, ana};
         },
         "DJ \u00B7 Ana"},
    };
    for (const Case& c : cases) {
        HostPublishedState s;
        c.edit(s);
        const ChannelColumn column = columnOf(s, R);
        EXPECT_EQ(sourceLine(column.djName, column.sourceTitle), c.line) << c.what;
    }
}

TEST(ChannelColumn, ListenersAndTheWaitingLine) {
    HostPublishedState s;
    stream(s, G);
    EXPECT_EQ(columnOf(s, G).listeners, 0);
    // The waiting line is visible just while nobody listens, and a little stronger on a streaming
    // channel; one listener brings it down to 0.
    EXPECT_DOUBLE_EQ(waitingOpacity(0, true), 0.55);
    EXPECT_DOUBLE_EQ(waitingOpacity(0, false), 0.4);
    // Guest 2 has no channel and counts nowhere, so four guests give 2 on green, 1 on red and 0 on
    // blue.
    s.guests.guests = {guestOn(1, G), guestOn(2, std::nullopt), guestOn(3, R), guestOn(4, G)};
    EXPECT_EQ(columnOf(s, G).listeners, 2);
    EXPECT_EQ(columnOf(s, R).listeners, 1);
    EXPECT_EQ(columnOf(s, B).listeners, 0);
    EXPECT_DOUBLE_EQ(waitingOpacity(1, true), 0.0);
    EXPECT_EQ(listenersName(1), "1 listening");
}

TEST(ChannelColumn, BubblesVisibleUntilTheLastOneFades) {
    HostPublishedState s;
    // Without bubbles the time is 0 rather than some past moment.
    EXPECT_EQ(columnOf(s, R).bubblesUntilMs, 0);
    const platform::WallTime t0{std::chrono::seconds(1'800'000'000)};
    extras::HostReactionBubble early;
    early.born = t0;
    early.duration = 3.0;
    // Born half a second later but lasting 2 seconds, this one ends at t0 + 2.5 s, before the
    // early one at t0 + 3 s. The column must take the latest end, not the end of the bubble born
    // last.
    extras::HostReactionBubble late = early;
    late.id = 2;
    late.born = t0 + std::chrono::milliseconds(500);
    late.duration = 2.0;
    s.party.channelBubbles[R] = {early, late};
    // In milliseconds since the epoch: (1,800,000,000 + 3) × 1000.
    EXPECT_DOUBLE_EQ(columnOf(s, R).bubblesUntilMs, 1'800'000'003'000.0);
    // Bubbles are kept per channel, so red's leave green at 0.
    EXPECT_EQ(columnOf(s, G).bubblesUntilMs, 0);
}

TEST(ChannelColumn, BadgeAndButtonTexts) {
    const ChannelColumnTexts red = channelColumnTexts(R);
    EXPECT_EQ(red.name, "RED");
    EXPECT_EQ(red.muteHelp, "RED is muted in your headphones");
    EXPECT_EQ(red.muteName, "RED muted");
    EXPECT_EQ(red.soloHelp, "RED is solo in your headphones");
    EXPECT_EQ(red.soloName, "RED solo");
    EXPECT_EQ(red.heardHelp, "Listening to RED in headphones");
    EXPECT_EQ(red.heardName, "Listening to RED");
    EXPECT_EQ(red.openHelp, "Open this channel\u2019s DJ view");
    EXPECT_EQ(red.openName, "Open RED DJ view");
    // One text on a second channel shows that the name comes from the argument.
    EXPECT_EQ(channelColumnTexts(B).openName, "Open BLUE DJ view");
}

}  // namespace
}  // namespace velvane::app
