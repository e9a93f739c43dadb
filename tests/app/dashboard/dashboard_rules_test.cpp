#include "app/dashboard/dashboard_rules.h"

#include <gtest/gtest.h>

namespace velvane::app {
namespace {

TEST(DashboardHeader, TitleCountsEveryGuest) {
    EXPECT_EQ(partyTitle(0), "Tonight's party \u00B7 0 in");
    EXPECT_EQ(partyTitle(200), "Tonight's party \u00B7 200 in");
}

TEST(DashboardHeader, ShownPartyNamePrefersTheAdvertisedOneUntrimmed) {
    struct Case {
        const char* advertised;
        const char* party;
        const char* shown;
    };
    const Case cases[] = {
        {"", "Friday night", "Friday night"},
        {"Friday night (2)", "Friday night", "Friday night (2)"},
        {"", "", ""},
        {"  Roof  ", "Roof", "  Roof  "},
    };
    for (const Case& c : cases) EXPECT_EQ(shownPartyName(c.advertised, c.party), c.shown) << c.advertised;
}

TEST(DashboardHeader, NameClashOnlyForANumberedRenameOfTheSameName) {
    struct Case {
        const char* advertised;
        const char* party;
        bool clash;
    };
    const Case cases[] = {
        {"", "Friday night", false},                      // nothing advertised yet
        {"Friday night (2)", "Friday night", true},       // the network renamed it
        {"friday NIGHT (2)", "Friday night (2)", false},  // equal ignoring case
        {"Caf\u00E9 (2)", "Cafe (2)", false},             // equal ignoring diacritics
        {"Party(2)", "Party", false},                     // no blank before the number
        {"Party (two)", "Party", false},                  // not digits
        {"  Friday (3) \n", "Friday", true},              // trimmed first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(showsNameClash(c.advertised, c.party), c.clash) << c.advertised << " / " << c.party;
    }
}

// The setup page speaks of discovery only when guests could not find the party by name; the
// stats row also while the name is being published, never once it is advertised.
TEST(DashboardHeader, DiscoveryLines) {
    using engine::DiscoveryState;
    using engine::DiscoveryStatus;
    const std::string notVisible =
        "Not visible on the network: no DNS-SD service (avahi-daemon) answers. Guests can still join with the code "
        "or QR code.";
    struct Case {
        DiscoveryStatus status;
        DiscoveryLine setup;
        DiscoveryLine stats;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{DiscoveryState::notVisible, notVisible}, {notVisible, true}, {notVisible, true}},
        {{DiscoveryState::publishing, "Publishing Roof on the network\u2026"},
         {},
         {"Publishing Roof on the network\u2026", false}},
        {{DiscoveryState::advertising, "Advertising as Roof"}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setupDiscoveryLine(c.status), c.setup) << c.status.text;
        EXPECT_EQ(statsDiscoveryLine(c.status), c.stats) << c.status.text;
    }
}

TEST(DashboardHeader, LobbyLine) {
    EXPECT_EQ(lobbyText(0), "");
    EXPECT_EQ(lobbyText(1), "1 picking a channel");
    EXPECT_EQ(lobbyText(37), "37 picking a channel");
}

}  // namespace
}  // namespace velvane::app
