// The details pane's, the Settings window's and the superlatives sheet's texts and rules
// without a toolkit: party-log lines in a fixed time zone, the shown events, the delay and
// bitrate labels, the guest table's cells (also under a German locale), the party name's
// cleaning, the service line, the sync role, the subtitles and the card colours.
#include "app/details_pane/details_pane_text.h"
#include "app/settings/settings_text.h"
#include "app/shell/role_flow.h"
#include "engine/support_values.h"
#include "panels/superlatives_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <optional>
#include <string>

namespace velvane::app {
namespace {

using extras::HostPartyLogEvent;
using std::chrono::seconds;

// Runs the test in a fixed time zone and puts the old one back.
class FixedTimeZone : public ::testing::Test {
protected:
    // The old value is copied into a string because setenv may invalidate the pointer getenv
    // returned. tzset makes the C library take up the new zone.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    // A zone that was unset before is unset again, not left as an empty string, which the C
    // library would treat differently.
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which is not the same as TZ set to an empty text.
    std::optional<std::string> saved_;
};

// 21:04:05 on 7 March 2026 in Berlin (UTC+1).
const platform::WallTime kEvening{seconds(1'772'913'845)};

// The id is random, so no expected text can depend on it. The time defaults to the fixed evening
// that the expected lines spell out.
HostPartyLogEvent event(std::string kind, std::string detail, platform::WallTime at = kEvening) {
    return {protocol::Uuid::random(), at, std::move(kind), std::move(detail)};
}

// A line is the local time, a tab and the kind; a second tab follows only when there is a detail.
// The same line must appear unchanged in the exported text.
TEST_F(FixedTimeZone, PartyLogLinesMatchTheExportWithATabOnlyBeforeADetail) {
    struct Case {
        HostPartyLogEvent event;
        std::string line;
    };
    // Tabs and line breaks inside a detail become spaces. Otherwise a guest's name could add a
    // column or start a line that looks like another event.
    const Case cases[] = {
        {event("channel-stop", ""), "2026-03-07 21:04:05\tchannel-stop"},
        {event("channel-stop", "red"), "2026-03-07 21:04:05\tchannel-stop\tred"},
        {event("guest-join", "Mia\tforged\nline"), "2026-03-07 21:04:05\tguest-join\tMia forged line"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extras::partyLogLine(c.event), c.line);
        const std::string exported = extras::partyLogExportText("Friday", std::nullopt, {c.event}, kEvening);
        // The line breaks on both sides make this a match of the whole line: a stray tab after a
        // kind without a detail would fail it.
        EXPECT_NE(exported.find("\n" + c.line + "\n"), std::string::npos) << exported;
    }
    // Whatever the user's locale.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    // setlocale returns null when the German locale is not installed; the line is then checked
    // under the locale already in force, and nothing needs putting back.
    EXPECT_EQ(extras::partyLogLine(event("channel-stop", "red")), "2026-03-07 21:04:05\tchannel-stop\tred");
    if (german) std::setlocale(LC_ALL, "C");
}

// Twelve events numbered 1 to 12 leave 5 to 12 on show, so position 0 holds kind 5 and position 7
// holds kind 12.
TEST(PartyLogLines, TheLastEightShowOldestFirst) {
    std::vector<HostPartyLogEvent> events;
    for (int i = 1; i <= 12; ++i) events.push_back(event(std::to_string(i), ""));
    const auto shown = recentPartyEvents(events);
    ASSERT_EQ(shown.size(), 8u);
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].kind, std::to_string(i + 5));
    // With fewer events than the limit all of them are kept, and an empty log gives an empty list.
    const std::vector<HostPartyLogEvent> three(events.begin(), events.begin() + 3);
    EXPECT_EQ(recentPartyEvents(three).size(), 3u);
    EXPECT_TRUE(recentPartyEvents({}).empty());
}

TEST(DetailsPaneLabels, BufferDelayDropsTheFractionAndBitrateShowsWholeKilobits) {
    // The fraction is cut, not rounded: 1499.99 reads 1499. NaN and 1e300 fit no integer, and
    // converting them directly would be undefined behaviour, so they read 0.
    const std::pair<double, const char*> delays[] = {
        {750.0, "750 ms"},    {755.5, "755 ms"},      {300, "300 ms"}, {1500, "1500 ms"},
        {1499.99, "1499 ms"}, {std::nan(""), "0 ms"}, {1e300, "0 ms"},
    };
    for (const auto& [ms, label] : delays) EXPECT_EQ(bufferDelayLabel(ms), label) << ms;
    // Bits per second are divided by 1000 and cut as well, so 151999.9 reads 151 and not 152.
    const std::pair<double, const char*> bitrates[] = {
        {144000, "144 kbps CBR"},
        {128000, "128 kbps CBR"},
        {160000, "160 kbps CBR"},
        {151999.9, "151 kbps CBR"},
    };
    for (const auto& [bps, label] : bitrates) EXPECT_EQ(opusBitrateLabel(bps), label) << bps;
}

// The id is fixed because a guest without a usable name is shown by its first six hex digits, here
// 1A2B3C.
engine::GuestInfo guest(std::string name) {
    engine::GuestInfo g;
    g.id = *protocol::Uuid::parse("1a2b3c4d-0000-4000-8000-000000000001");
    g.name = std::move(name);
    return g;
}

// Holds the expected texts for an untouched guest and for a filled one. Two tests share it, so the
// same strings are required under the default and the German locale.
void expectCells() {
    // After trimming, a bare iPhone counts as a placeholder and not as a name, so the cell falls
    // back to the guest's id.
    auto g = guest(" iPhone ");
    auto cells = guestTableCells(g);
    EXPECT_EQ(cells.name, "Guest 1A2B3C");
    EXPECT_EQ(cells.versionLine, "");
    // A dash stands for a value that is absent, while figures that are merely zero are still
    // written out, the offset with its plus sign.
    EXPECT_EQ(cells.channel, "\u2014");
    EXPECT_EQ(cells.offset, "+0.00 ms");
    EXPECT_EQ(cells.rtt, "0.00 ms");
    // No packets are expected yet, so the share must come out as 0.0 without dividing by zero.
    EXPECT_EQ(cells.lost, "0.0");
    EXPECT_EQ(cells.buffer, "0 ms");
    EXPECT_EQ(cells.link, "Joining");
    EXPECT_EQ(cells.delay, "\u2014");
    EXPECT_EQ(cells.route, "\u2014");
    EXPECT_EQ(cells.quality, "0p 0c 0l 0d 0u 0\u0394 0s");

    g = guest("  Mia ");
    g.appVersion = "2.1";
    g.appBuild = "40";
    g.channel = protocol::VelvaneChannel::green;
    // Nanoseconds are shown as milliseconds with two decimals: -1,234,567 gives -1.23 and
    // 12,345,678 rounds up to 12.35. The loss is a percentage, 3 of 200 being 1.5, and the
    // headphone delay keeps one decimal, 23.46 becoming +23.5.
    g.offsetNs = -1'234'567;
    g.rttNs = 12'345'678;
    g.packetsLost = 3;
    g.packetsExpected = 200;
    g.bufferMs = 120;
    g.headphoneDelayMs = 23.46;
    g.headphoneRoute = "AirPods";
    g.framesPlayed = 1200;
    g.concealed = 3;
    g.driftCorrections = 2;
    cells = guestTableCells(g);
    EXPECT_EQ(cells.name, "Mia");
    EXPECT_EQ(cells.versionLine, "2.1.40");
    EXPECT_EQ(cells.channel, "GREEN");
    EXPECT_EQ(cells.offset, "-1.23 ms");
    EXPECT_EQ(cells.rtt, "12.35 ms");
    EXPECT_EQ(cells.lost, "1.5");
    EXPECT_EQ(cells.buffer, "120 ms");
    EXPECT_EQ(cells.link, "Good");
    EXPECT_EQ(cells.delay, "+23.5 ms");
    EXPECT_EQ(cells.route, "AirPods");
    // Played frames, concealed frames and drift corrections land before p, c and the delta sign;
    // the counters left alone still show as 0, so the cell keeps its seven parts.
    EXPECT_EQ(cells.quality, "1200p 3c 0l 0d 0u 2\u0394 0s");

    // A delay without a route is not shown.
    g.headphoneRoute.clear();
    // The guest still carries 23.46 ms here; only the route is gone.
    EXPECT_EQ(guestTableCells(g).delay, "\u2014");
    EXPECT_EQ(guestTableCells(g).route, "\u2014");
}

TEST(GuestTableCells, TextsFollowTheColumnsFormats) { expectCells(); }

// "Click test" stops every channel: while guests listen it asks first, and says how many stop
// hearing music; otherwise (and for live audio) it switches at once.
TEST(DetailsPaneLabels, ClickTestAsksFirstWhileGuestsListen) {
    using engine::HostMode;
    // An empty result means switch at once. Nobody is listening in the first case, and the other
    // two do not take live audio away, so even 201 listeners raise no question.
    EXPECT_FALSE(modeSwitchQuestion(HostMode::live, HostMode::click, 0));
    EXPECT_FALSE(modeSwitchQuestion(HostMode::click, HostMode::live, 201));
    EXPECT_FALSE(modeSwitchQuestion(HostMode::click, HostMode::click, 201));
    const auto many = modeSwitchQuestion(HostMode::live, HostMode::click, 201);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->title, "Switch to Click test?");
    EXPECT_EQ(many->detail,
              "Every channel stops while the click test runs: 201 guests stop hearing music. Live audio starts those "
              "channels again.");
    EXPECT_EQ(many->confirm, "Switch to Click test");
    EXPECT_EQ(many->cancel, "Keep playing");
    // One listener needs the singular for both the noun and the verb. The colon in front ties the
    // match to the whole number, so 201 could not pass for 1.
    EXPECT_NE(modeSwitchQuestion(HostMode::live, HostMode::click, 1)->detail.find(": 1 guest stops hearing"),
              std::string::npos);

    // Listening: a guest on a channel that streams; the lobby and stopped channels hear nothing.
    engine::HostPublishedState state;
    // Only the first channel, red, streams. Of the four guests the two on red count; the one on
    // green and the one in the lobby do not.
    state.channels.channels[0].isStreaming = true;
    // This hides the file's guest() helper inside the test: here the channel matters and the name
    // does not, and each guest gets its own id.
    auto guest = [](std::optional<protocol::VelvaneChannel> channel) {
        engine::GuestInfo info;
        info.id = protocol::Uuid::random();
        info.channel = channel;
        return info;
    };
    state.guests.guests = {guest(protocol::VelvaneChannel::red), guest(protocol::VelvaneChannel::red),
                           guest(protocol::VelvaneChannel::green), guest(std::nullopt)};
    EXPECT_EQ(listeningGuests(state), 2);
}

// German writes a decimal comma. The C locale and the C++ global locale are both switched, since
// number formatting can follow either one.
TEST(GuestTableCells, AGermanLocaleKeepsThePoint) {
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    // A default-constructed locale is a copy of the current global one, so it must be taken before
    // the switch.
    std::locale saved;
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        // Without the locale installed the C library's setting above is all there is.
    }
    expectCells();
    // The checks in expectCells do not end the test when they fail, so a wrong text still gets
    // here and the locale does not leak into later tests.
    std::locale::global(saved);
    if (german) std::setlocale(LC_ALL, "C");
}

// A missing, empty or blank name gives the default made from the computer's name. Otherwise the
// ends are trimmed, tabs and line breaks turn into spaces, inner double spaces stay, and the
// result is at most 63 bytes long.
TEST(SettingsRules, PartyNamesAreCleanedOrMadeFromThisComputer) {
    const std::string computer = "studio";
    const std::string longName(70, 'a');
    // Each accented letter takes two bytes, at positions 63 to 66. A cut at 63 bytes would split
    // the first one, so the whole letter is dropped and 62 bytes remain.
    const std::string accented = std::string(62, 'a') + "\u00E9\u00E9";  // 66 bytes
    struct Case {
        std::optional<std::string> saved;
        std::string shown;
    };
    const Case cases[] = {
        {std::nullopt, engine::defaultPartyName(computer)},
        {" \t\n ", engine::defaultPartyName(computer)},
        {"", engine::defaultPartyName(computer)},
        {"Deep\tCuts", "Deep Cuts"},
        {"Deep\nCuts", "Deep Cuts"},
        {"  Friday  night ", "Friday  night"},
        {longName, std::string(63, 'a')},
        {accented, std::string(62, 'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(settingsPartyName(c.saved, computer), c.shown) << c.saved.value_or("<none>");
    // One more letter makes 67 bytes; the limit still holds when the text does not end in an
    // accented letter.
    EXPECT_LT(settingsPartyName(accented + "x", computer).size(), 64u);
}

// Zero and negative ports give no line at all, not a line with a useless number; 1 is the lowest
// port shown.
TEST(SettingsRules, ServiceLineOnlyWithAPort) {
    EXPECT_EQ(serviceLine(0), std::nullopt);
    EXPECT_EQ(serviceLine(-1), std::nullopt);
    EXPECT_EQ(serviceLine(1), std::optional<std::string>("_velvane._udp \u00B7 UDP 1"));
    EXPECT_EQ(serviceLine(49152), std::optional<std::string>("_velvane._udp \u00B7 UDP 49152"));
}

// The role travels as its name's text. While no role has been chosen, the tools act as the host's.
TEST(SettingsRules, SyncToolsFollowTheApplicationsRole) {
    EXPECT_EQ(syncRoleFor(roleName(HostAppRole::choose)), engine::SyncToolsRole::host);
    EXPECT_EQ(syncRoleFor(roleName(HostAppRole::host)), engine::SyncToolsRole::host);
    EXPECT_EQ(syncRoleFor(roleName(HostAppRole::dj)), engine::SyncToolsRole::dj);
    // The DJ's line is fixed and ignores the delay passed in; the host's line is that delay
    // unchanged.
    EXPECT_EQ(syncTabDelayLine(engine::SyncToolsRole::dj, "0.0 ms"), "DJ booth \u2014 live capture");
    EXPECT_EQ(syncTabDelayLine(engine::SyncToolsRole::host, "0.0 ms"), "0.0 ms");
    using engine::SyncToolsAction;
    // No value means the DJ has no such operation. Reconnect is the one that maps to a different
    // name, retry.
    const std::pair<SyncToolsAction, std::optional<DJSyncOperation>> operations[] = {
        {SyncToolsAction::resyncMyself, std::nullopt},
        {SyncToolsAction::recalculateDelay, std::nullopt},
        {SyncToolsAction::reconnect, DJSyncOperation::retry},
        {SyncToolsAction::restartAudio, DJSyncOperation::restartAudio},
        {SyncToolsAction::resyncEveryone, std::nullopt},
        {SyncToolsAction::switchToSafeSource, DJSyncOperation::switchToSafeSource},
        {SyncToolsAction::copyDiagnostics, DJSyncOperation::copyDiagnostics},
    };
    for (const auto& [action, operation] : operations) EXPECT_EQ(djSyncOperation(action), operation);
}

// The button names what a press will do, while the state text names what is happening now, so the
// two read as opposites.
TEST(ClickTrackRow, TextsFollowPlaying) {
    EXPECT_EQ(clickButtonTitle(true), "Stop");
    EXPECT_EQ(clickButtonTitle(false), "Start");
    EXPECT_EQ(clickStateText(true), "Playing");
    EXPECT_EQ(clickStateText(false), "Idle");
}

}  // namespace
}  // namespace velvane::app

namespace velvane::panels {
namespace {

// Once any stats are in, they alone decide the text: with 4 guests and 1 summary it reads 1 guest
// checked in. The guest count only shows while there are no stats.
TEST(Superlatives, Subtitles) {
    const std::tuple<std::int64_t, std::int64_t, const char*> cases[] = {
        {0, 0, "No guests yet"},       {4, 0, "4 in \u00B7 waiting on lobby stats"},
        {4, 1, "1 guest checked in"},  {4, 2, "2 guests checked in"},
        {0, 3, "3 guests checked in"},
    };
    for (const auto& [guests, stats, subtitle] : cases) EXPECT_EQ(superlativesSubtitle(guests, stats), subtitle);
}

TEST(Superlatives, HeroAndAwardColours) {
    using protocol::MiniGameID;
    // Red and blue cards carry white text; green, white and yellow ones carry the dark green ink.
    const std::tuple<MiniGameID, const char*, const char*, const char*> heroes[] = {
        {MiniGameID::danceRun, "DANCE RUN", "red", "white"},
        {MiniGameID::headphoneFlap, "SKY BUDS", "green", "greenInk"},
        {MiniGameID::floorClimb, "FLOOR CLIMB", "blue", "white"},
        {MiniGameID::lightKeys, "LIGHT KEYS", "white", "greenInk"},
        {MiniGameID::djSays, "DJ SAYS", "yellow", "greenInk"},
        {MiniGameID::colorMatch, "COLOR MATCH", "red", "white"},
        {MiniGameID::stackSpeakers, "STACK THE SPEAKERS", "green", "greenInk"},
        {MiniGameID::lightCycle, "LIGHT CYCLE", "yellow", "greenInk"},
    };
    for (const auto& [game, title, fill, ink] : heroes) {
        EXPECT_EQ(heroTitle(game), title);
        EXPECT_EQ(heroColours(game), (CardColours{fill, ink})) << title;
    }
    // Yellow award cards use their own yellow ink, unlike the yellow hero cards above, so the two
    // colour rules cannot be merged.
    const std::tuple<Award, const char*, const char*> awards[] = {
        {Award::lobbyLegend, "red", "white"},       {Award::tryhard, "green", "greenInk"},
        {Award::rageQuitter, "red", "white"},       {Award::oneAndDone, "blue", "white"},
        {Award::specialist, "yellow", "yellowInk"}, {Award::speedrunner, "yellow", "yellowInk"},
    };
    for (const auto& [award, fill, ink] : awards) EXPECT_EQ(awardColours(award), (CardColours{fill, ink}));
}

// Each award has a fixed row and place. A missing one leaves its neighbour alone in the row, and a
// row with none is dropped.
TEST(Superlatives, RowsKeepThePresentAwardsAndDropEmptyRows) {
    const extras::MiniGameSuperlative some{"Title", "Sub", "Ana", "3 plays"};
    extras::MiniGamePartySuperlatives s;
    EXPECT_TRUE(awardRows(s).empty());
    s.speedrunner = some;
    EXPECT_EQ(awardRows(s), (std::vector<std::vector<Award>>{{Award::speedrunner}}));
    // Cleared first, or the speedrunner set above would still add its row.
    s = {};
    s.rageQuitter = some;
    s.specialist = some;
    // The two awards belong to different rows, so they stay apart and are not pulled together into
    // one pair.
    EXPECT_EQ(awardRows(s), (std::vector<std::vector<Award>>{{Award::rageQuitter}, {Award::specialist}}));
    s.tryhard = s.oneAndDone = s.speedrunner = s.lobbyLegend = some;
    // The lobby legend is set too but takes no place in these rows; the other five fill them.
    EXPECT_EQ(awardRows(s),
              (std::vector<std::vector<Award>>{
                  {Award::tryhard, Award::rageQuitter}, {Award::oneAndDone, Award::specialist}, {Award::speedrunner}}));
}

}  // namespace
}  // namespace velvane::panels
