#include "panels/focus_rules.h"

#include <gtest/gtest.h>

namespace velvane::panels {
namespace {

constexpr Rgb byte(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

constexpr Rgb kYellow = byte(255, 214, 10);
constexpr Rgb kWhite{1, 1, 1};
constexpr Rgb kPageDark = byte(17, 17, 17);

// A 600-point page over 2000 points of content: the least move that shows the control with
// 16 points around it, and never past either end.
TEST(FocusRules, ScrollShowsTheFocusedControlMovingTheLeast) {
    struct Case {
        const char* what;
        FocusScrollView view;
        FocusSpan control;
        double contentY;
    };
    const Case cases[] = {
        {"shown already", {300, 600, 2000}, {400, 440}, 300},
        {"shown, margin exactly kept", {300, 600, 2000}, {316, 884}, 300},
        {"below the fold", {0, 600, 2000}, {1200, 1240}, 656},
        {"just under the bottom edge", {0, 600, 2000}, {590, 620}, 36},
        {"above the top", {900, 600, 2000}, {500, 540}, 484},
        {"partly above the top", {900, 600, 2000}, {890, 930}, 874},
        {"taller than the page: its top", {0, 600, 2000}, {700, 1500}, 684},
        {"near the top: not above the content", {300, 600, 2000}, {4, 40}, 0},
        {"near the end: not past the content", {0, 600, 2000}, {1960, 1996}, 1400},
        {"content that fits never scrolls", {0, 600, 500}, {450, 490}, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(contentYShowing(c.view, c.control), c.contentY) << c.what;
}

// Every colour a page, a card or a channel paints behind a control: the ring keeps 3:1 with
// it. The yellow accent stays where it can (the dark pages); the channel colours and the
// yellow card, where yellow sinks (1.2:1 on the green page), get white or the page dark.
TEST(FocusRules, RingStandsOutOnEveryPageColour) {
    struct Case {
        const char* page;
        Rgb behind;
        Rgb ring;
    };
    const Case cases[] = {
        {"page background (dashboard, DJ page idle)", byte(17, 17, 17), kYellow},
        {"panel", byte(31, 31, 31), kYellow},
        {"raised panel", byte(43, 43, 43), kYellow},
        {"slate (channel not live, DJ paused)", byte(38, 40, 51), kYellow},
        {"red channel page and DJ tone", {1.0, 0.176, 0.333}, kWhite},
        {"green channel page and DJ tone", {0.188, 0.89, 0.478}, kPageDark},
        {"blue channel page and DJ tone", {0.184, 0.482, 1.0}, kWhite},
        {"yellow card", kYellow, kPageDark},
        {"white", kWhite, kPageDark},
        {"black", {0, 0, 0}, kYellow},
    };
    for (const auto& c : cases) {
        const Rgb ring = focusRingColour(c.behind);
        EXPECT_EQ(ring, c.ring) << c.page;
        EXPECT_GE(contrastRatio(ring, c.behind), kFocusRingContrast) << c.page;
    }
    EXPECT_LT(contrastRatio(kYellow, {0.188, 0.89, 0.478}), 1.25);
}

// A translucent card over a page: the colour the ring is drawn on.
TEST(FocusRules, TranslucentFillsBlendOverWhatIsBelow) {
    EXPECT_EQ(blendOver(kWhite, 0, kPageDark), kPageDark);
    EXPECT_EQ(blendOver(kWhite, 1, kPageDark), kWhite);
    const Rgb half = blendOver(kWhite, 0.5, {0, 0, 0});
    EXPECT_DOUBLE_EQ(half.red, 0.5);
    EXPECT_DOUBLE_EQ(half.green, 0.5);
    EXPECT_DOUBLE_EQ(half.blue, 0.5);
    // Black at 0.16 over the green channel (a guest card) still wants the dark ring.
    EXPECT_EQ(focusRingColour(blendOver({0, 0, 0}, 0.16, {0.188, 0.89, 0.478})), kPageDark);
}

// A ring inside a dimmed control is drawn at the control's opacity over what lies behind:
// "Resync everyone" at 0.75 on the red page took white to 2.54:1. The colour chosen reaches the
// bound at the opacity it is drawn at, and the full-strength choices stay as they were.
TEST(FocusRules, ADimmedRingStillStandsOut) {
    const Rgb red{1.0, 0.176, 0.333};
    const Rgb green{0.188, 0.89, 0.478};
    const Rgb blue{0.184, 0.482, 1.0};
    EXPECT_LT(ringContrast(kWhite, 0.75, red), kFocusRingContrast);
    EXPECT_NEAR(ringContrast(kWhite, 0.75, red), 2.54, 0.02);
    struct Case {
        const char* what;
        Rgb behind;
        double opacity;
    };
    const Case cases[] = {
        {"red, 0.75", red, 0.75},        {"green, 0.75", green, 0.75},   {"blue, 0.75", blue, 0.75},
        {"slate, 0.75", byte(38, 40, 51), 0.75}, {"page, 0.6", kPageDark, 0.6}, {"yellow card, 0.8", kYellow, 0.8},
        {"red, full", red, 1},           {"white, 0.7", kWhite, 0.7},
    };
    for (const auto& c : cases) {
        const Rgb ring = focusRingColour(c.behind, c.opacity);
        EXPECT_GE(ringContrast(ring, c.opacity, c.behind), kFocusRingContrast) << c.what;
        EXPECT_EQ(focusRingColour(c.behind, 1), focusRingColour(c.behind)) << c.what;
    }
    // Too faint for any colour: the one that stands out most (black on red).
    EXPECT_EQ(focusRingColour(red, 0.2), (Rgb{0, 0, 0}));
    EXPECT_LT(ringContrast(Rgb{0, 0, 0}, 0.2, red), kFocusRingContrast);
}

}  // namespace
}  // namespace velvane::panels
