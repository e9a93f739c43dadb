/*
 * Checks where a reaction bubble is drawn and how opaque it is at a given age. The expected
 * figures follow from its progress, age over duration held between 0 and 1, which moves it
 * sideways, lifts it and fades it near the end.
 */
#include "panels/bubble_frame.h"

#include <gtest/gtest.h>

#include <limits>

namespace velvane::panels {
namespace {

// The frame of a bubble with these figures, as the columns and the channel page draw it.
BubbleFrame bubbleFrame(double age, double duration, double xNorm, double drift, double width, double height,
                        bool reduce) {
    // The motion takes place, drift and duration in that order, unlike this helper's own
    // parameters.
    return reactionBubbleFrame({xNorm, drift, duration}, age, width, height, reduce);
}

TEST(BubbleFrame, RisesDriftsAndFadesInsideItsColumn) {
    struct Case {
        const char* what;
        double age, duration, xNorm, drift, width, height;
        bool reduce;
        BubbleFrame expected;
    };
    // Half way, x is 600 × (0.5 + 0.16 × 0.5) = 348 and y is 800 × (0.82 − 0.5 × 0.5) = 456.
    // Opacity stays at 0.9 up to 65 % of the life, then falls evenly to 0.
    const Case cases[] = {
        {"new", 0, 2.5, 0.5, 0.16, 600, 800, false, {300, 656, 0.9}},
        {"half way", 1.25, 2.5, 0.5, 0.16, 600, 800, false, {348, 456, 0.9}},
        {"fading", 2.0, 2.5, 0.5, 0.16, 600, 800, false, {376.8, 336, 0.9 * 0.2 / 0.35}},
        {"gone", 2.5, 2.5, 0.5, 0.16, 600, 800, false, {396, 256, 0}},
        {"long gone", 60, 2.5, 0.5, 0.16, 600, 800, false, {396, 256, 0}},
        {"fade starts", 0.65, 1, 0.5, 0, 600, 800, false, {300, 800 * (0.82 - 0.325), 0.9}},
        {"born in the future", -3, 2.5, 0.5, 0.16, 600, 800, false, {300, 656, 0.9}},
        {"no duration", 0, 0, 0.5, 0.16, 600, 800, false, {300, 656, 0.9}},
        {"reduced motion", 1.25, 2.5, 0.5, 0.16, 600, 800, true, {348, 440, 0.45}},
        {"reduced motion, gone", 2.5, 2.5, 0.5, 0.16, 600, 800, true, {396, 440, 0}},
        {"held off the left edge", 2.5, 2.5, 0.12, -0.16, 150, 400, false, {20, 128, 0}},
        {"held off the right edge", 2.5, 2.5, 0.88, 0.16, 300, 400, false, {280, 128, 0}},
        {"narrower than 40: the right edge wins", 0, 2.5, 0.5, 0, 30, 400, false, {10, 328, 0.9}},
    };
    for (const Case& c : cases) {
        const BubbleFrame frame = bubbleFrame(c.age, c.duration, c.xNorm, c.drift, c.width, c.height, c.reduce);
        EXPECT_NEAR(frame.x, c.expected.x, 1e-9) << c.what;
        EXPECT_NEAR(frame.y, c.expected.y, 1e-9) << c.what;
        EXPECT_NEAR(frame.opacity, c.expected.opacity, 1e-9) << c.what;
    }
}

// Comparisons with a NaN are false, so it could slip past a clamp; it must count as progress 0,
// which puts y at 800 × 0.82 = 656.
TEST(BubbleFrame, NotANumberAgeIsNew) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const BubbleFrame frame = bubbleFrame(nan, 2.5, 0.5, 0.16, 600, 800, false);
    EXPECT_DOUBLE_EQ(frame.opacity, 0.9);
    EXPECT_DOUBLE_EQ(frame.y, 656);
}

}  // namespace
}  // namespace velvane::panels
