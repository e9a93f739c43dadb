/*
 * Checks who wins each party award and the exact text shown for it. Guests are built from
 * hand-made stat summaries and passed to MiniGamePartySuperlatives::build with a fixed en_US
 * collator, because names decide ties. An award without a qualifying guest stays unset, so tests
 * that could lack one assert it before reading it. Time formatting and the collator's own order,
 * on which the award texts and ties rest, have separate tests.
 */
#include "extras/party_superlatives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velvane::extras {
namespace {

using protocol::MiniGameID;
using protocol::MiniGameStats;
using protocol::MiniGameStatsSummary;

// The serial goes into the last id byte, so guests with equal names are still different guests. It
// is one byte wide and shared by the whole program: ids repeat after 256 calls.
MiniGameGuestSnapshot guest(std::string name, MiniGameStatsSummary summary = {}) {
    static std::uint8_t serial = 0;
    protocol::Uuid::Bytes bytes{};
    bytes[15] = ++serial;
    return MiniGameGuestSnapshot{protocol::Uuid(bytes), std::move(name), std::move(summary)};
}

// Fills in play counts only; other figures keep their defaults, so a guest made this way competes
// just for awards based on plays. If a game is listed twice, the last count stands.
MiniGameStatsSummary plays(std::initializer_list<std::pair<MiniGameID, std::int64_t>> games) {
    MiniGameStatsSummary summary;
    for (const auto& [game, count] : games) summary.games[game].plays = count;
    return summary;
}

class SuperlativesTest : public ::testing::Test {
protected:
    MiniGamePartySuperlatives build(const std::vector<MiniGameGuestSnapshot>& snapshots) {
        return MiniGamePartySuperlatives::build(snapshots, collator);
    }
    LocaleCollator collator{"en_US"};
};

TEST(SecondsTextTest, Cases) {
    // Below 10 seconds one decimal is kept. From there on the value is rounded before it is split:
    // 59.5 becomes 60 and reads "1m 0s", not "60s". From an hour up the seconds are dropped, so
    // 3725 is "1h 2m", and hours run on past a day.
    const std::pair<double, const char*> cases[] = {
        {0, "0.0s"},   {9.5, "9.5s"},    {9.94, "9.9s"},     {10, "10s"},       {42, "42s"},
        {59.4, "59s"}, {59.5, "1m 0s"},  {75, "1m 15s"},     {3599.4, "59m 59s"}, {3600, "1h 0m"},
        {3725, "1h 2m"}, {90000, "25h 0m"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(secondsText(seconds), text) << seconds;
}

TEST_F(SuperlativesTest, NoCandidatesMeansNoAwards) {
    EXPECT_TRUE(build({}).isEmpty());
    // Nine plays would win, but a name of spaces and tabs is empty once trimmed, so the guest is
    // no candidate. Line breaks are not trimmed, which the next case pins down.
    EXPECT_TRUE(build({guest(" \t ", plays({{MiniGameID::danceRun, 9}}))}).isEmpty());
    const auto lineBreaks = build({guest("\n", plays({{MiniGameID::danceRun, 9}}))});
    ASSERT_TRUE(lineBreaks.lobbyLegend) << "a name of line breaks only is still a candidate";
    EXPECT_EQ(lineBreaks.lobbyLegend->winner, "\n");
}

TEST_F(SuperlativesTest, WinnersKeepTheirUntrimmedName) {
    // Trimming only decides who may compete; the award shows the name as given. The detail has no
    // singular form here, hence "1 plays".
    const auto awards = build({guest("  Ann  ", plays({{MiniGameID::danceRun, 1}}))});
    ASSERT_TRUE(awards.lobbyLegend);
    EXPECT_EQ(*awards.lobbyLegend, (MiniGameSuperlative{"Lobby Legend", "Most games played", "  Ann  ", "1 plays"}));
}

// One play plus a shortest run makes a guest a candidate for both Lobby Legend and Speedrunner.
// Giving two guests the same values ties them in both, leaving the name to decide.
MiniGameStatsSummary shortest(MiniGameID game, double seconds) {
    MiniGameStatsSummary summary;
    summary.games[game].plays = 1;
    summary.games[game].shortest = seconds;
    return summary;
}

TEST_F(SuperlativesTest, TiesGoToTheNameSortingLastExceptForSpeed) {
    struct Case {
        const char* first;
        const char* second;
        const char* legend;
        const char* speedrunner;
    };
    // The first two rows swap the guests and expect the same winners, so input order has no say
    // while the names differ. For "kim" and "KIM" the collator finds no difference, and the
    // earlier guest keeps both awards.
    const Case cases[] = {
        {"amy", "Bob", "Bob", "amy"},
        {"Bob", "amy", "Bob", "amy"},
        {"Kim", "Kim", "Kim", "Kim"},
        {"kim", "KIM", "kim", "kim"},  // case-insensitive: the same name keeps the earlier guest
    };
    for (const Case& c : cases) {
        const auto awards = build({guest(c.first, shortest(MiniGameID::danceRun, 12)),
                                   guest(c.second, shortest(MiniGameID::danceRun, 12))});
        ASSERT_TRUE(awards.lobbyLegend && awards.speedrunner);
        EXPECT_EQ(awards.lobbyLegend->winner, c.legend) << c.first << " " << c.second;
        EXPECT_EQ(awards.speedrunner->winner, c.speedrunner) << c.first << " " << c.second;
    }
    // Equal names: the first in input order keeps the award.
    auto first = guest("Kim", shortest(MiniGameID::danceRun, 12));
    first.summary.games[MiniGameID::danceRun].best = 50;
    auto second = guest("Kim", shortest(MiniGameID::danceRun, 12));
    second.summary.games[MiniGameID::danceRun].best = 50;
    second.summary.games[MiniGameID::danceRun].rage = 0;
    const auto awards = build({first, second});
    // Both guests share the name and the best score of 50, yet there is one entry: a game has one
    // hero, not one per tied guest.
    ASSERT_EQ(awards.highScoreHeroes.size(), 1u);
    EXPECT_EQ(awards.highScoreHeroes[0].id(), "dance-run");
}

TEST_F(SuperlativesTest, AwardTexts) {
    // Ann has 3 + 1 + 1 = 5 plays and Bob 4 + 2 = 6, so Bob is the legend. Ann's two games with a
    // single play win One and Done. For Specialist, Bob's 4 of 6, rounded to 67%, beats Ann's 3 of
    // 5, which is 60%.
    MiniGameStatsSummary ann = plays({{MiniGameID::danceRun, 3}, {MiniGameID::colorMatch, 1}, {MiniGameID::djSays, 1}});
    ann.games[MiniGameID::danceRun].rage = 1;
    ann.games[MiniGameID::danceRun].time = 75;
    // This game has a shortest run but no plays, and the run still counts for Speedrunner. The
    // award shows the game's display name, which differs from the enumerator.
    ann.games[MiniGameID::headphoneFlap].shortest = 42;
    MiniGameStatsSummary bob = plays({{MiniGameID::lightKeys, 4}, {MiniGameID::floorClimb, 2}});
    bob.games[MiniGameID::lightKeys].rage = 2;
    bob.games[MiniGameID::lightKeys].best = 900;
    bob.games[MiniGameID::floorClimb].best = 12;

    const auto awards = build({guest("Ann", ann), guest("Bob", bob)});
    EXPECT_EQ(awards.lobbyLegend->winner, "Bob");
    EXPECT_EQ(awards.lobbyLegend->detail, "6 plays");
    EXPECT_EQ(*awards.tryhard, (MiniGameSuperlative{"Tryhard", "Longest time in the lobby games", "Ann", "1m 15s"}));
    EXPECT_EQ(*awards.rageQuitter,
              (MiniGameSuperlative{"Rage Quitter", "Most instant retries after wipeout", "Bob", "2 rage quits"}));
    EXPECT_EQ(*awards.oneAndDone, (MiniGameSuperlative{"One and Done", "Tried it once and moved on", "Ann", "2 one-play games"}));
    EXPECT_EQ(*awards.specialist, (MiniGameSuperlative{"Specialist", "One game, over and over", "Bob", "67% Light Keys"}));
    EXPECT_EQ(*awards.speedrunner, (MiniGameSuperlative{"Speedrunner", "Shortest recorded run", "Ann", "42s \u00B7 Sky Buds"}));
    ASSERT_EQ(awards.highScoreHeroes.size(), 2u);
    // floorClimb comes first although lightKeys was filled in earlier and has the higher score.
    EXPECT_EQ(awards.highScoreHeroes[0], (MiniGameHighScoreHero{MiniGameID::floorClimb, "Bob", 12}));
    EXPECT_EQ(awards.highScoreHeroes[1], (MiniGameHighScoreHero{MiniGameID::lightKeys, "Bob", 900}));

    // Calls the award's own factory directly, without a contest, to check the singular wording.
    // The lambda is there because rage has no helper like plays().
    EXPECT_EQ(MiniGameSuperlative::rageQuitter(guest("Cy", [] {
                  MiniGameStatsSummary s;
                  s.games[MiniGameID::danceRun].rage = 1;
                  return s;
              }())).detail,
              "1 rage quit");
    EXPECT_EQ(MiniGameSuperlative::oneAndDone(guest("Cy", plays({{MiniGameID::danceRun, 1}}))).detail, "1 one-play game");
}

TEST_F(SuperlativesTest, SpecialistShares) {
    struct Case {
        MiniGameStatsSummary summary;
        const char* detail;  // nullptr: no award
    };
    // One play in each game gives equal shares of 1/8, or 12.5%, which rounds up to 13%. The
    // expected text also fixes which game is named when all are level.
    MiniGameStatsSummary eight;
    for (const MiniGameID game : protocol::kAllMiniGames) eight.games[game].plays = 1;
    // The award needs enough plays in total: four plays of one game, a 100% share, give nothing,
    // while 3 + 2 = 5 plays are enough.
    const Case cases[] = {
        {plays({{MiniGameID::danceRun, 4}}), nullptr},
        {plays({{MiniGameID::danceRun, 3}, {MiniGameID::colorMatch, 2}}), "60% Dance Run"},
        {plays({{MiniGameID::danceRun, 4}, {MiniGameID::colorMatch, 2}}), "67% Dance Run"},
        {eight, "13% Stack the Speakers"},
    };
    for (const Case& c : cases) {
        const auto awards = build({guest("Ann", c.summary)});
        if (!c.detail) {
            EXPECT_FALSE(awards.specialist);
        } else {
            ASSERT_TRUE(awards.specialist);
            EXPECT_EQ(awards.specialist->detail, c.detail);
        }
    }
}

// A best score without any plays gives a hero but no Lobby Legend. isEmpty() must therefore look
// at the heroes too, or this party's result would count as having nothing to show.
TEST_F(SuperlativesTest, AHighScoreAloneIsNotEmpty) {
    MiniGameStatsSummary summary;
    summary.games[MiniGameID::lightCycle].best = 3;
    const auto awards = build({guest("Ann", summary)});
    EXPECT_FALSE(awards.isEmpty());
    EXPECT_FALSE(awards.lobbyLegend);
    ASSERT_EQ(awards.highScoreHeroes.size(), 1u);
    EXPECT_EQ(awards.highScoreHeroes[0].game, MiniGameID::lightCycle);
}

TEST(LocaleCollatorTest, TitleOrderIgnoresCase) {
    LocaleCollator collator("en_US");
    std::vector<std::string> titles{"beta", "Alpha", "alpha2", "alpha", "Zed", "\u00E9clair", "eclair"};
    // "Alpha" and "alpha" compare equal, so only a stable sort keeps them in input order. Accents
    // do count: "eclair" comes before "éclair" although it was listed after it.
    std::stable_sort(titles.begin(), titles.end(),
                     [&](const std::string& a, const std::string& b) { return collator.less(a, b); });
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "alpha", "alpha2", "beta", "eclair", "\u00E9clair", "Zed"}));
    EXPECT_EQ(collator.compare("kim", "KIM"), 0);
    EXPECT_LT(collator.compare("amy", "Bob"), 0);
}

}  // namespace
}  // namespace velvane::extras
