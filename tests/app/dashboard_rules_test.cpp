/*
 * Checks the wording rules of the dashboard header by passing literal values to free functions and
 * comparing what comes back. The tests share no fixture or state, so they can run in any order.
 */
#include "app/dashboard_rules.h"

#include <gtest/gtest.h>

namespace velvane::app {
namespace {

TEST(DashboardHeader, TitleCountsEveryGuest) {
    // Zero guests still gives a count, whereas lobbyText(0) gives no text at all.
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
    // An empty advertised name falls back to the party's; any other comes back with its blanks, so
    // "  Roof  " wins over "Roof".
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
        // Both names go into the failure message because the rows share this one check, and
        // EXPECT_EQ carries on to the remaining rows after a mismatch.
        EXPECT_EQ(showsNameClash(c.advertised, c.party), c.clash) << c.advertised << " / " << c.party;
    }
}

TEST(DashboardHeader, LobbyLine) {
    EXPECT_EQ(lobbyText(0), "");
    EXPECT_EQ(lobbyText(1), "1 picking a channel");
    // The wording is the same for one guest and for many; only the number changes.
    EXPECT_EQ(lobbyText(37), "37 picking a channel");
}

}  // namespace
}  // namespace velvane::app
