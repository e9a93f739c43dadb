#include "app/host_window/host_view_text.h"

#include <gtest/gtest.h>

namespace velvane::app {
namespace {

TEST(EndPartyLine, CountsPeakAndDurationTable) {
    struct Case {
        std::size_t guests;
        std::int64_t peak;
        double elapsed;
        const char* line;
    };
    const Case cases[] = {
        {3, 7, 95, "3 in now · peak 7 · 1 min 35 s"},
        {0, 0, 0, "0 in now · peak 0 · 0 s"},            // not started
        {1, 4, 59.6, "1 in now · peak 4 · 1 min"},       // rounded before the unit is chosen
        {2, 2, 600, "2 in now · peak 2 · 10 min"},
        {2, 2, 605, "2 in now · peak 2 · 10 min"},       // seconds dropped from 600 on
        {12, 40, 3659, "12 in now · peak 40 · 1 hr"},
        {12, 40, 3660, "12 in now · peak 40 · 1 hr 1 min"},
        {10000, 10000, 59.4, "10000 in now · peak 10000 · 59 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(endPartyLine(c.guests, c.peak, c.elapsed), c.line) << c.elapsed;
    // Each separator is a blank, U+00B7 MIDDLE DOT and a blank.
    EXPECT_EQ(endPartyLine(3, 7, 95), "3 in now \xC2\xB7 peak 7 \xC2\xB7 1 min 35 s");
}

TEST(EndPartyNote, SaysWhereTheHostGoesNext) {
    EXPECT_EQ(endPartyNote(false), "Guests will lose the stream. You\u2019ll go back to Host a party and Join as DJ.");
    EXPECT_EQ(endPartyNote(true), "Guests will lose the stream, and Velvane Host will close.");
}

TEST(SwapDialogTitle, ThePromptOrSwapTable) {
    struct Case {
        const char* prompt;
        const char* title;
    };
    const Case cases[] = {
        {"Swap Ana and Ben between Red and Blue?", "Swap Ana and Ben between Red and Blue?"},
        {"", "Swap"},
        {"Swap <b>Ana</b> and &amp; between Green and Red?", "Swap <b>Ana</b> and &amp; between Green and Red?"},
    };
    for (const Case& c : cases) EXPECT_EQ(swapDialogTitle(c.prompt), c.title) << c.prompt;
}

}  // namespace
}  // namespace velvane::app
