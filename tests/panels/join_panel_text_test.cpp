/*
 * Checks the strings and QR blocks of the join panel by comparing each helper's result with a
 * literal. The tests are mostly tables of inputs and expected results run through a loop, and the
 * helpers are free functions that need no setup between rows. A changed wording, block size or
 * fallback therefore has to be changed here too.
 */
#include "panels/join_panel_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velvane::panels {
namespace {

// The setup preview has no code and no payload: only the store link's block. The join block
// joins it under the store block only with a payload.
TEST(JoinPanelText, QrBlocksFollowThePayload) {
    struct Case {
        const char* payload;
        std::vector<JoinQrBlock> blocks;
    };
    // Comparing the vectors also fixes order and size: store block first at 132, join block second
    // at 148.
    const JoinQrBlock store{"https://velvane.app/guest", 132, "QR code for the App Store", "Scan to install"};
    const Case cases[] = {
        {"", {store}},
        {"velvane://10.0.0.5:49152",
         {store, {"velvane://10.0.0.5:49152", 148, "QR code to join this party on the LAN", "Scan to join"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinQrBlocks("https://velvane.app/guest", c.payload), c.blocks) << c.payload;
    }
}

// Three spaces come back as three spaces, so the name isn't trimmed before the empty check. Markup
// comes back character for character, so a caller gets it unescaped.
TEST(JoinPanelText, PartyNameStandsInOnlyWhenEmpty) {
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"", "Tonight\u2019s party"},
        {"   ", "   "},
        {"Rooftop", "Rooftop"},
        {"<b>Rooftop</b>", "<b>Rooftop</b>"},
    };
    for (const auto& c : cases) EXPECT_EQ(shownPartyName(c.name), c.shown) << '"' << c.name << '"';
}

// The control shows the formatted code and is named by it; the clipboard gets the raw one.
TEST(JoinPanelText, JoinCodeIsFormattedForShowingOnly) {
    struct Case {
        const char* raw;
        const char* shown;
        const char* accessible;
        bool control;
    };
    // Letters are raised to upper case and split three and three: hsnf1w shows as HSN-F1W. An
    // empty code still yields the bare prefix as its name, so showsJoinCode has to be asked before
    // the control is shown.
    const Case cases[] = {
        {"ABCDEF", "ABC-DEF", "Join code ABC-DEF", true},
        {"hsnf1w", "HSN-F1W", "Join code HSN-F1W", true},
        {"", "", "Join code ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownJoinCode(c.raw), c.shown) << c.raw;
        EXPECT_EQ(joinCodeAccessibleName(c.raw), c.accessible) << c.raw;
        EXPECT_EQ(showsJoinCode(c.raw), c.control) << c.raw;
    }
    EXPECT_EQ(copyCaption(false), "Click to copy");
    EXPECT_EQ(copyCaption(true), "Copied");
}

TEST(JoinPanelText, VersionLineFallsBackToTheHostAppName) {
    struct Case {
        engine::AppBundleInfo bundle;
        const char* line;
    };
    // The first field that isn't blank gives the name, then the fixed Velvane Host; a lone space
    // or newline counts as blank. 1.4 and 27 join as 1.4.27, and with both absent the line ends in
    // 0.0.
    const Case cases[] = {
        {{"Velvane Host", "VelvaneHost", "1.4", "27"}, "Velvane Host 1.4.27"},
        {{std::nullopt, "VelvaneHost", "1.4", "27"}, "VelvaneHost 1.4.27"},
        {{std::nullopt, std::nullopt, "1.4", "27"}, "Velvane Host 1.4.27"},
        {{" ", "\n", std::nullopt, std::nullopt}, "Velvane Host 0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(joinPanelVersionLine(c.bundle), c.line);
    EXPECT_EQ(protocolLine(), "Protocol 2");
}

}  // namespace
}  // namespace velvane::panels
