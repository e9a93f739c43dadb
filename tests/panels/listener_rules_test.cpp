/*
 * Checks the rules behind the listener views: the attendance circles, the pulsing listen dot, the
 * guest cards and the grid that holds them. The rules are called as free functions of their
 * arguments, with the time, the width and the flipped card passed in, so the tests need neither a
 * window nor a clock. Labels and colours are compared with literals, while the pulse and the
 * column count are probed at the points where their results turn.
 */
#include "panels/listener_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velvane::panels {
namespace {

using engine::GuestSyncQuality;
using protocol::VelvaneChannel;

TEST(ListenerCircles, NameEachCircleByCountSelectionAndHeadphones) {
    struct Case {
        VelvaneChannel channel;
        long long count;
        bool selected, monitored, clickable;
        const char* expected;
    };
    // The label is built in a fixed order: the count, then what a click does, then the headphones.
    // Without clicking, even the selected circle loses its middle part, as the row with 12 shows.
    // Counts carry no digit grouping, so 10000 stays 10000.
    const Case cases[] = {
        // The page on green, the monitor on blue, red holding the only listeners.
        {VelvaneChannel::red, 3, false, false, true, "3 on RED, show RED"},
        {VelvaneChannel::green, 0, true, false, true, "0 on GREEN, current channel"},
        {VelvaneChannel::blue, 0, false, true, true, "0 on BLUE, show BLUE, listening in headphones"},
        // Not clickable: no middle part.
        {VelvaneChannel::red, 3, false, false, false, "3 on RED"},
        {VelvaneChannel::green, 12, true, true, false, "12 on GREEN, listening in headphones"},
        {VelvaneChannel::blue, 10000, true, true, true, "10000 on BLUE, current channel, listening in headphones"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(attendanceAccessibilityLabel(c.channel, c.count, c.selected, c.monitored, c.clickable), c.expected);
    }
    EXPECT_EQ(attendanceHelp(VelvaneChannel::red), "Show RED");
    EXPECT_EQ(attendanceHelp(VelvaneChannel::blue), "Show BLUE");
}

TEST(ListenerCircles, TheListenDotPulsesOnTheReferenceClockAndStandsStillUnderReduceMotion) {
    constexpr double kReferenceMs = 978307200.0 * 1000;  // 2001-01-01 00:00:00 UTC
    // The phase runs at 4.2 radians a second, so the sine first reaches 1 after about 0.374 s and
    // reaches -1 at three times that.
    const double quarterTurn = M_PI / 2 / 4.2;             // seconds to sin = 1
    struct Case {
        const char* what;
        double unixMs;
        bool reduce;
        double p, scale, opacity;
    };
    // The moving rows fit p = 0.5 + 0.5 sin(4.2 t), scale = 0.78 + 0.28 p and opacity = 0.7 + 0.3
    // p: p = 0.5 gives 0.92 and 0.85. The last row reuses the time of the bottom, so a dot that
    // still moved would show 0.78. Its scale of 1.0 is off that line too, since p = 1 would give
    // 1.06, so reduced motion needs a case of its own.
    const Case cases[] = {
        {"at the reference date", kReferenceMs, false, 0.5, 0.92, 0.85},
        {"at the top", kReferenceMs + quarterTurn * 1000, false, 1.0, 1.06, 1.0},
        {"at the bottom", kReferenceMs + 3 * quarterTurn * 1000, false, 0.0, 0.78, 0.7},
        {"reduce motion", kReferenceMs + 3 * quarterTurn * 1000, true, 1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        // A double of this size steps by about 0.0001 ms, so the sine can't be expected to land
        // exactly on its extremes.
        EXPECT_NEAR(listenPulse(c.unixMs, c.reduce), c.p, 1e-6) << c.what;
        const ListenDotLook look = listenDotLook(c.unixMs, c.reduce);
        EXPECT_NEAR(look.scale, c.scale, 1e-6) << c.what;
        EXPECT_NEAR(look.opacity, c.opacity, 1e-6) << c.what;
    }
}

TEST(GuestCard, ValuesOfTheFrontAndTheBack) {
    struct Case {
        GuestSyncQuality quality;
        const char* name;
        const char* word;
        Rgb dot;
        const char* accessible;
    };
    // The lower-case name must survive the round trip through syncQualityFromName; the capitalised
    // word is for display and ends the card's accessible name.
    const Case cases[] = {
        {GuestSyncQuality::good, "good", "Good", {0.188, 0.89, 0.478}, "Anna, Good"},
        {GuestSyncQuality::fair, "fair", "Fair", {1.0, 0.839, 0.039}, "Anna, Fair"},
        {GuestSyncQuality::poor, "poor", "Poor", {1.0, 0.176, 0.333}, "Anna, Poor"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(syncQualityName(c.quality), c.name);
        EXPECT_EQ(syncQualityFromName(c.name), c.quality);
        EXPECT_EQ(engine::label(c.quality), c.word);
        const Rgb dot = syncQualityColour(c.quality);
        EXPECT_DOUBLE_EQ(dot.red, c.dot.red);
        EXPECT_DOUBLE_EQ(dot.green, c.dot.green);
        EXPECT_DOUBLE_EQ(dot.blue, c.dot.blue);
        EXPECT_EQ(guestCardAccessibleName("Anna", c.quality), c.accessible);
    }
    // Parsing is exact about case, so the display word isn't accepted as a name, and callers must
    // be ready for nullopt.
    EXPECT_EQ(syncQualityFromName("Good"), std::nullopt);
    EXPECT_EQ(syncQualityFromName(""), std::nullopt);
    EXPECT_EQ(kGuestCardHint, "Shows mute, resync, kick, and app version");

    // The label names what the next click does, while the opacity shows the present state: a muted
    // guest's button reads Unmute and is dimmed to 0.55.
    EXPECT_EQ(guestMuteButton(false).label, "Mute");
    EXPECT_DOUBLE_EQ(guestMuteButton(false).opacity, 1.0);
    EXPECT_EQ(guestMuteButton(true).label, "Unmute");
    EXPECT_DOUBLE_EQ(guestMuteButton(true).opacity, 0.55);
}

TEST(ListenerGrid, OneCardFlippedAtATime) {
    using Flipped = std::optional<std::string>;
    struct Case {
        const char* what;
        Flipped before;
        const char* clicked;
        Flipped after;
    };
    const Case cases[] = {
        {"none flipped: the clicked card turns", std::nullopt, "A", "A"},
        {"the flipped card turns back", "A", "A", std::nullopt},
        {"another card turns and the first goes back", "A", "B", "B"},
        {"a flipped guest who left: the next click flips its card", "gone", "B", "B"},
    };
    // Only a click on the flipped card itself gives nullopt; any other click replaces the stored
    // id. The function gets no list of guests, so an id left behind by a departed guest does no
    // harm: "gone" simply gives way to "B".
    for (const Case& c : cases) EXPECT_EQ(toggledFlippedGuest(c.before, c.clicked), c.after) << c.what;
}

TEST(ListenerGrid, HeaderWaitingLineAndColumns) {
    // The button needs both the flag and at least one listener; neither alone shows it.
    EXPECT_FALSE(showsResyncEveryone(false, 3));
    EXPECT_FALSE(showsResyncEveryone(true, 0));
    EXPECT_TRUE(showsResyncEveryone(true, 1));
    EXPECT_DOUBLE_EQ(resyncEveryoneOpacity(true), 0.75);
    EXPECT_DOUBLE_EQ(resyncEveryoneOpacity(false), 0.35);
    EXPECT_DOUBLE_EQ(waitingLineOpacity(true), 0.55);
    EXPECT_DOUBLE_EQ(waitingLineOpacity(false), 0.4);

    // The channel page's box and the DJ booth's section (its own card, its header in caption
    // at 1.4 and 0.55, its waiting line at 0.45, a grid that grows with the listeners).
    struct LookCase {
        ListenerSection section;
        bool live;
        ListenerSectionLook look;
    };
    // The live flag changes a single value, the waiting line's opacity on the channel page, where
    // 0.55 and 0.4 match waitingLineOpacity above. The booth's two rows are equal, which holds its
    // look independent of the flag.
    const LookCase looks[] = {
        {ListenerSection::channelPage, true, {true, 1.2, 0.5, 0.55, 176.0, 6}},
        {ListenerSection::channelPage, false, {true, 1.2, 0.5, 0.4, 176.0, 6}},
        {ListenerSection::booth, true, {false, 1.4, 0.55, 0.45, std::nullopt, 8}},
        {ListenerSection::booth, false, {false, 1.4, 0.55, 0.45, std::nullopt, 8}},
    };
    for (const LookCase& c : looks) {
        EXPECT_EQ(listenerSectionLook(c.section, c.live), c.look)
            << (c.section == ListenerSection::booth ? "booth" : "channel page") << " live=" << c.live;
    }
    EXPECT_EQ(listenersContainerName(VelvaneChannel::red), "RED listeners");
    EXPECT_EQ(listenersContainerName(VelvaneChannel::green), "GREEN listeners");

    struct Case {
        double width;
        int columns;
    };
    // The steps fit columns of at least 108 with gaps of 6: two need 2 × 108 + 6 = 222 and three
    // need 336, so 221 and 335 stay one column lower. At 656 five fit, as six would need 678.
    // Widths too small for one column still give 1, and so does NaN, which C++ can't convert to an
    // int with a defined result.
    const Case cases[] = {{0, 1},   {50, 1},  {108, 1}, {221, 1}, {222, 2},
                          {335, 2}, {336, 3}, {656, 5}, {NAN, 1}};
    for (const Case& c : cases) EXPECT_EQ(listenerGridColumns(c.width), c.columns) << c.width;
}

}  // namespace
}  // namespace velvane::panels
