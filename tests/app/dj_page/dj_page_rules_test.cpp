// The DJ page's rules as tables: tones and ink, the two faces, the link pill and its dot at
// their boundaries, the sync warning, the gain row, the listener cards' quality, the crowd
// reactions' tiles and columns, the resync-everyone pause and the sync-tools dispatch.

#include "app/dj_page/dj_page_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace velvane::app {
namespace {

using protocol::VelvaneChannel;
using dj::DJPhase;
using enum dj::DJPhase;

// Turns milliseconds into the nanoseconds the rules take, dropping any fraction of a nanosecond:
// ms(41.6) is 41'600'000. The value must not be negative, since the result is unsigned.
constexpr std::uint64_t ms(double value) { return static_cast<std::uint64_t>(value * 1'000'000); }

// The choice has a fixed order: a pause decides first, then a channel that is live, and everything
// else is dark with white ink. A channel colour needs both the live phase and a channel; either
// alone gives dark.
TEST(DJPageRulesTest, ToneAndInkFollowPauseThenTheLiveChannel) {
    struct Case {
        bool paused;
        std::optional<VelvaneChannel> channel;
        DJPhase phase;
        std::string_view tone;
        std::string_view ink;
    };
    const Case cases[] = {
        {true, VelvaneChannel::green, live, "paused", "muted"},  // paused wins, even live
        {true, std::nullopt, waiting, "paused", "muted"},
        {false, VelvaneChannel::red, live, "red", "white"},
        {false, VelvaneChannel::green, live, "green", "greenInk"},
        {false, VelvaneChannel::blue, live, "blue", "white"},
        {false, VelvaneChannel::green, dropped, "dark", "white"},  // a channel that is not live
        {false, VelvaneChannel::green, waiting, "dark", "white"},
        {false, std::nullopt, live, "dark", "white"},
        {false, std::nullopt, browse, "dark", "white"},
    };
    for (const auto& c : cases) {
        // Names the failing row by its phase and expected tone, as the table has no names of its
        // own.
        SCOPED_TRACE(std::string(rawValue(c.phase)) + " " + std::string(c.tone));
        EXPECT_EQ(rawValue(djPageTone(c.paused, c.channel, c.phase)), c.tone);
        EXPECT_EQ(rawValue(djPageInk(c.paused, c.channel, c.phase)), c.ink);
    }
}

// The table covers both sides of the booth: it shows while a request is pending, and stays through
// a dropped connection, whereas a denial or a kick leads back to the join screen.
TEST(DJPageRulesTest, TheBoothShowsFromTheRequestUntilLeaving) {
    const std::pair<DJPhase, bool> cases[] = {{browse, false}, {requesting, true}, {waiting, true}, {live, true},
                                              {dropped, true}, {denied, false},    {kicked, false}};
    for (const auto& [phase, booth] : cases) EXPECT_EQ(djShowsBooth(phase), booth) << rawValue(phase);
}

// The round trip is rounded to whole milliseconds, except that less than 1 ms reads "<1 ms". The
// loss is rounded to one decimal, and a loss that rounds to zero is written as plain "0%".
TEST(DJPageRulesTest, LinkPillTextsAtTheirBoundaries) {
    struct Case {
        std::uint64_t rttNs;
        double loss;
        std::string_view pill;
        std::string_view name;
    };
    // For example, 0.04 rounds to 0.0 and reads "0%", 0.05 becomes "0.1%", 41.6 ms becomes "42
    // ms", and 12.34 becomes "12.3%". A whole loss keeps its decimal, as in "1.0%".
    const Case cases[] = {
        {ms(0.999), 0.04, "<1 ms \xC2\xB7 0% loss", "Connection <1 ms, 0% loss"},
        {ms(1), 0.05, "1 ms \xC2\xB7 0.1% loss", "Connection 1 ms, 0.1% loss"},  // 0.05 rounds half away
        {0, 0, "<1 ms \xC2\xB7 0% loss", "Connection <1 ms, 0% loss"},
        {ms(40), 0.2, "40 ms \xC2\xB7 0.2% loss", "Connection 40 ms, 0.2% loss"},
        {ms(41.6), 1.0, "42 ms \xC2\xB7 1.0% loss", "Connection 42 ms, 1.0% loss"},
        {ms(250), 12.34, "250 ms \xC2\xB7 12.3% loss", "Connection 250 ms, 12.3% loss"},
    };
    // The pill and the accessible name are checked with the same input, so what is read aloud
    // cannot drift from what is drawn.
    for (const auto& c : cases) {
        EXPECT_EQ(djLinkPillText(c.rttNs, c.loss), c.pill);
        EXPECT_EQ(djLinkAccessibleName(c.rttNs, c.loss), c.name);
    }
}

// The pill's dot is the chip's grade of the same link: the chip used to read "Weak" in red while
// the pill's own thresholds showed green for the same link.
TEST(DJPageRulesTest, LinkDotFollowsTheChipsGradeAndTheWarningTheLoss) {
    using network::GuestSignalQuality;
    struct Case {
        bool connected;
        GuestSignalQuality grade;
        std::string_view dot;
    };
    // With a link, each grade has one colour. Without one the grade is not looked at: even good
    // gives red.
    const Case dots[] = {
        {true, GuestSignalQuality::good, "green"},  {true, GuestSignalQuality::ok, "yellow"},
        {true, GuestSignalQuality::weak, "red"},    {false, GuestSignalQuality::good, "red"},  // no link: red
        {false, GuestSignalQuality::weak, "red"},
    };
    for (const auto& c : dots) {
        EXPECT_EQ(rawValue(djLinkDot(c.connected, c.grade)), c.dot)
            << c.connected << " " << network::qualityName(c.grade);
    }
    // The chip's grade of a link, as the engine computes it, and the dot beside it.
    struct Link {
        double rttMs, jitterMs, loss;
        std::string_view dot;
    };
    // One poor measure is enough to lower the grade: 10 ms is quick, yet a loss of 1.0 makes it
    // yellow and 2.0 makes it red. The second row holds all three measures just inside the good
    // range.
    const Link links[] = {{1, 0, 0, "green"}, {29, 14, 0.49, "green"}, {35, 0, 0, "yellow"},
                          {10, 0, 1.0, "yellow"}, {80, 0, 0, "red"}, {10, 0, 2.0, "red"}};
    for (const auto& l : links) {
        // Round trip and jitter both go in as nanoseconds, the loss as a percentage.
        const auto grade = network::signalQuality(static_cast<std::uint64_t>(ms(l.rttMs)),
                                                  static_cast<std::uint64_t>(ms(l.jitterMs)), l.loss);
        EXPECT_EQ(rawValue(djLinkDot(true, grade)), l.dot) << l.rttMs << " ms " << l.loss << " %";
    }
    struct Warning {
        bool connected;
        double loss;
        bool warning;
    };
    // The limit is inclusive: 0.49 is quiet and 0.5 warns. A missing link warns even with no loss
    // at all.
    const Warning warnings[] = {{true, 0.49, false}, {true, 0.5, true}, {true, 2.0, true}, {false, 0.0, true}};
    for (const auto& w : warnings) EXPECT_EQ(djSyncWarning(w.connected, w.loss), w.warning) << w.loss;
}

// Fault: a red dot beside "<1 ms · 0% loss" while retrying, and a red "Weak · 82 ms · 0% loss"
// right after a take-back: the figures and the chip's word described a link that was gone, or
// one not measured yet. Without a link no figures show and the chip grades the Wi-Fi signal;
// linked, the dot, the word and the figures come from one grade.
TEST(DJPageRulesTest, TheLinksDotWordAndFiguresAgree) {
    using Q = network::GuestSignalQuality;
    using D = DJLinkDot;
    // engineGrade is the grade the engine stored at its last check, and rssi the Wi-Fi signal,
    // empty when unknown. The expected result can differ from both, because the rule chooses which
    // of them still describes the link.
    struct Case {
        const char* name;
        bool connected;
        double rttMs, loss;
        Q engineGrade;
        std::optional<int> rssi;
        DJLinkShown shown;
    };
    const std::string noLink = "No link to the host";
    const std::string unmeasured = "Connection not measured yet";
    // Without a link the stored grade is ignored and the signal decides: -60 is good, -72 ok, -73
    // weak, and an unknown signal ok. With a measured link the signal is ignored instead: "clean"
    // stays good at -80. There the worse of the engine's grade and the grade of the figures wins,
    // so "jittery" is weak through the engine and "loss since the last check" through its 3% loss.
    // Zero round trip with zero loss means not measured, but zero round trip with some loss still
    // shows figures.
    const Case cases[] = {
        {"retrying", false, 0, 0, Q::ok, std::nullopt, {D::red, "No link", noLink, Q::ok}},
        {"after a take-back", false, 82, 0, Q::weak, std::nullopt, {D::red, "No link", noLink, Q::ok}},
        {"after a take-back, strong Wi-Fi", false, 82, 0, Q::weak, -60, {D::red, "No link", noLink, Q::good}},
        {"after a take-back, fair Wi-Fi", false, 1, 3, Q::weak, -72, {D::red, "No link", noLink, Q::ok}},
        {"after a take-back, faint Wi-Fi", false, 1, 0, Q::good, -73, {D::red, "No link", noLink, Q::weak}},
        {"linked, unmeasured", true, 0, 0, Q::ok, std::nullopt, {D::yellow, "Measuring…", unmeasured, Q::ok}},
        {"linked, unmeasured, strong Wi-Fi", true, 0, 0, Q::good, -50, {D::green, "Measuring…", unmeasured, Q::good}},
        {"clean", true, 1.6, 0, Q::good, -80,
         {D::green, "2 ms \xC2\xB7 0% loss", "Connection 2 ms, 0% loss", Q::good}},
        {"under a millisecond", true, 0.4, 0, Q::good, std::nullopt,
         {D::green, "<1 ms \xC2\xB7 0% loss", "Connection <1 ms, 0% loss", Q::good}},
        // The engine's grade counts the jitter the figures do not show.
        {"jittery", true, 5, 0, Q::weak, std::nullopt,
         {D::red, "5 ms \xC2\xB7 0% loss", "Connection 5 ms, 0% loss", Q::weak}},
        // A loss figure newer than the engine's last check grades the figures shown.
        {"loss since the last check", true, 2, 3, Q::good, std::nullopt,
         {D::red, "2 ms \xC2\xB7 3.0% loss", "Connection 2 ms, 3.0% loss", Q::weak}},
        {"loss, no usable round trip", true, 0, 1, Q::ok, std::nullopt,
         {D::yellow, "<1 ms \xC2\xB7 1.0% loss", "Connection <1 ms, 1.0% loss", Q::ok}},
        {"slow", true, 82, 0, Q::weak, std::nullopt,
         {D::red, "82 ms \xC2\xB7 0% loss", "Connection 82 ms, 0% loss", Q::weak}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the two fields the cases vary are set; the rest of the display keeps its defaults.
        network::NetworkLinkDisplay display;
        display.quality = c.engineGrade;
        display.rssi = c.rssi;
        // The four results come from a single call, as the page takes them, and are then compared
        // one by one so that a failure shows which part disagrees.
        const auto shown = djLinkShown(c.connected, ms(c.rttMs), c.loss, display);
        EXPECT_EQ(rawValue(shown.dot), rawValue(c.shown.dot));
        EXPECT_EQ(shown.pillText, c.shown.pillText);
        EXPECT_EQ(shown.accessibleName, c.shown.accessibleName);
        EXPECT_EQ(network::qualityName(shown.chipQuality), network::qualityName(c.shown.chipQuality));
    }
}

// The limits themselves are allowed: -12 and 12 pass unchanged, while -30 and 99 are brought back
// to them.
TEST(DJPageRulesTest, GainIsClampedAndAlwaysSigned) {
    const std::pair<double, double> clamps[] = {{-30, -12},   {-12, -12}, {-0.5, -0.5}, {0, 0},
                                                {11.5, 11.5}, {12, 12},   {99, 12}};
    for (const auto& [in, out] : clamps) EXPECT_EQ(djClampedGainDb(in), out) << in;
    // A NaN compares false with both limits, so a plain clamp would let it through. It has to
    // become 0 instead.
    EXPECT_EQ(djClampedGainDb(std::nan("")), 0.0);
    // One decimal and a sign on each value: zero reads "+0.0 dB", never without the plus.
    const std::pair<double, std::string_view> labels[] = {
        {0, "+0.0 dB"}, {-12, "-12.0 dB"}, {12, "+12.0 dB"}, {2.5, "+2.5 dB"}, {-0.5, "-0.5 dB"}};
    for (const auto& [gain, label] : labels) EXPECT_EQ(djGainLabel(gain), label) << gain;
}

// Missing values get a word in place of an empty label: no channel reads "WAITING", an empty party
// "Party", an empty guest "Guest".
TEST(DJPageRulesTest, ChannelLabelPartyTitleAndGuestCards) {
    EXPECT_EQ(djChannelLabel(VelvaneChannel::red), "RED");
    EXPECT_EQ(djChannelLabel(VelvaneChannel::green), "GREEN");
    EXPECT_EQ(djChannelLabel(VelvaneChannel::blue), "BLUE");
    EXPECT_EQ(djChannelLabel(std::nullopt), "WAITING");
    EXPECT_EQ(djPartyTitle(""), "Party");
    EXPECT_EQ(djPartyTitle("Roof"), "Roof");
    EXPECT_EQ(djGuestName(""), "Guest");
    EXPECT_EQ(djGuestName("Ana"), "Ana");
    // Only 1 and 3 have a meaning of their own. Every other value tested, including 0 and 255,
    // falls back to "fair", so an unexpected byte still gives a usable card.
    const std::pair<std::uint8_t, std::string_view> qualities[] = {{0, "fair"}, {1, "good"}, {2, "fair"},
                                                                   {3, "poor"}, {4, "fair"}, {255, "fair"}};
    // The byte is widened for the message because a stream would print it as a character.
    for (const auto& [byte, quality] : qualities) EXPECT_EQ(djGuestQuality(byte), quality) << int{byte};
}

// The order alone decides which tiles appear. "i" has the highest total, 9, but stands ninth and
// gets no tile, while "b" has no count and still gets one with 0.
TEST(DJPageRulesTest, ReactionTilesTakeTheFirstEightOfTheOrderWithTotals) {
    const std::vector<std::string> order{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    const std::map<std::string, std::int64_t> totals{{"a", 5}, {"c", 2}, {"i", 9}};
    const auto tiles = djReactionTiles(order, totals);
    ASSERT_EQ(tiles.size(), 8u);
    EXPECT_EQ(tiles[0], (DJReactionTile{"a", 5}));
    EXPECT_EQ(tiles[1], (DJReactionTile{"b", 0}));  // in the order without counts
    EXPECT_EQ(tiles[2], (DJReactionTile{"c", 2}));
    EXPECT_EQ(tiles[7], (DJReactionTile{"h", 0}));
    // Totals without an order give no tiles.
    EXPECT_TRUE(djReactionTiles({}, totals).empty());
}

// The lines keep the order of the list and are not sorted by count.
TEST(DJPageRulesTest, ReactionColumnsShowTheFirstThreeOfEachChannelInListOrder) {
    // Channel 1 has five entries here. The first three stay, with counts 4, 1 and 7, and "e" is
    // left out although its 9 is the highest. The entry for channel 9 has no column and is
    // dropped.
    const std::vector<protocol::VelvaneReactionCount> reactions{
        {"\xF0\x9F\x94\xA5", 1, 4}, {"a", 1, 1}, {"b", 0, 2}, {"c", 1, 7}, {"d", 1, 3}, {"e", 1, 9}, {"x", 9, 1}};
    const auto columns = djReactionColumns(reactions);
    // The count text starts with a space, which separates it from the emoji it follows.
    EXPECT_EQ(columns[0], (std::vector<DJReactionLine>{{"b", " 2"}}));
    EXPECT_EQ(columns[1], (std::vector<DJReactionLine>{{"\xF0\x9F\x94\xA5", " 4"}, {"a", " 1"}, {"c", " 7"}}));
    EXPECT_TRUE(columns[2].empty());
}

TEST(DJPageRulesTest, ResyncEveryoneIsUsableOnlyOutsideThePauseOnHostTime) {
    // The end of the pause in nanoseconds, 20 s of host time. One nanosecond before it the button
    // is still off, and exactly at it the button is usable again. With no end set, no pause is
    // running and the time does not matter.
    const platform::HostNanos end = 20'000'000'000;
    EXPECT_TRUE(djEveryoneResyncEnabled(std::nullopt, 5));
    EXPECT_FALSE(djEveryoneResyncEnabled(end, end - 1));
    EXPECT_TRUE(djEveryoneResyncEnabled(end, end));
}

// The match is exact and case-sensitive, so "Reconnect" is not "reconnect". An action without a DJ
// operation gives no value, and the model then sends no command for it.
TEST(DJPageRulesTest, SyncToolsActionsMapToTheDJOperationsAndOthersAreIgnored) {
    EXPECT_EQ(djToolsOperation("reconnect"), DJToolsOperation::retry);
    EXPECT_EQ(djToolsOperation("restartAudio"), DJToolsOperation::restartAudio);
    EXPECT_EQ(djToolsOperation("switchToSafeSource"), DJToolsOperation::switchToSafeSource);
    EXPECT_EQ(djToolsOperation("copyDiagnostics"), DJToolsOperation::copyDiagnostics);
    EXPECT_EQ(djToolsOperation("resyncEveryone"), std::nullopt);
    EXPECT_EQ(djToolsOperation("recalculateDelay"), std::nullopt);
    EXPECT_EQ(djToolsOperation("Reconnect"), std::nullopt);
}

}  // namespace
}  // namespace velvane::app
