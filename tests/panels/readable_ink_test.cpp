// Alert and error inks on every page the window draws them on: readable at 4.5:1, in their own
// hue, and unchanged where the hue already reads.

#include "panels/readable_ink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace velvane::panels {
namespace {

// The hue in degrees and the HSL lightness of a colour, to tell a kept hue from a changed one.
double hueDegrees(const Rgb& c) {
    const double high = std::max({c.red, c.green, c.blue});
    const double low = std::min({c.red, c.green, c.blue});
    const double chroma = high - low;
    if (chroma <= 0) return 0;
    double sixths = 0;
    if (high == c.red) {
        sixths = std::fmod((c.green - c.blue) / chroma + 6, 6);
    } else if (high == c.green) {
        sixths = (c.blue - c.red) / chroma + 2;
    } else {
        sixths = (c.red - c.green) / chroma + 4;
    }
    return sixths * 60;
}
double lightness(const Rgb& c) {
    return (std::max({c.red, c.green, c.blue}) + std::min({c.red, c.green, c.blue})) / 2;
}

enum class Change { none, darker, lighter };

TEST(ReadableInk, AlertAndErrorInksReadOnEveryPageInTheirHue) {
    struct Case {
        const char* name;
        Rgb ink;
        PageFill page;
        double before;  // the hue's own contrast on the page, to 0.01
        Change change;
    };
    const Case cases[] = {
        {"orange on red", kSystemOrange, PageFill::red, 1.77, Change::darker},
        {"red on red", kSystemRed, PageFill::red, 1.07, Change::darker},
        {"orange on green", kSystemOrange, PageFill::green, 1.21, Change::darker},
        {"red on green", kSystemRed, PageFill::green, 2.01, Change::darker},
        {"orange on blue", kSystemOrange, PageFill::blue, 1.89, Change::darker},
        {"red on blue", kSystemRed, PageFill::blue, 1.14, Change::darker},
        {"orange on slate", kSystemOrange, PageFill::slate, 7.13, Change::none},
        {"red on slate", kSystemRed, PageFill::slate, 4.30, Change::lighter},  // just short of 4.5
        {"orange on the dashboard", kSystemOrange, PageFill::dark, 9.19, Change::none},
        {"red on the dashboard", kSystemRed, PageFill::dark, 5.54, Change::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgb page = pageFillColour(c.page);
        EXPECT_NEAR(contrastRatio(c.ink, page), c.before, 0.005);
        const Rgb shown = readableOn(c.ink, page);
        EXPECT_GE(contrastRatio(shown, page), kReadableContrast);
        // Whole 255ths, as drawn.
        for (double component : {shown.red, shown.green, shown.blue}) {
            EXPECT_DOUBLE_EQ(component * 255, std::round(component * 255));
        }
        switch (c.change) {
            case Change::none: EXPECT_EQ(shown, c.ink); break;
            case Change::darker: EXPECT_LT(lightness(shown), lightness(c.ink)); break;
            case Change::lighter: EXPECT_GT(lightness(shown), lightness(c.ink)); break;
        }
        // The hue stays, within what rounding a dark colour to 255ths moves it.
        EXPECT_NEAR(hueDegrees(shown), hueDegrees(c.ink), 4.0);
        // Still a colour, not simply black or white.
        EXPECT_GT(lightness(shown), 0.0);
        EXPECT_LT(lightness(shown), 1.0);
    }
}

// The models hand the inks to the views as "#AARRGGBB": the dashboard keeps the system hues.
TEST(ReadableInk, InksAsTheViewsTakeThem) {
    EXPECT_EQ(captureAlertInk(PageFill::dark), "#FFFF9F0A");
    EXPECT_EQ(errorInk(PageFill::dark), "#FFFF453A");
    EXPECT_EQ(captureAlertInk(PageFill::slate), "#FFFF9F0A");
    EXPECT_NE(errorInk(PageFill::slate), "#FFFF453A");
    for (PageFill page : {PageFill::red, PageFill::green, PageFill::blue}) {
        EXPECT_NE(captureAlertInk(page), "#FFFF9F0A");
        EXPECT_NE(errorInk(page), "#FFFF453A");
    }
}

// A grey ink has no hue to keep: it becomes a readable grey.
TEST(ReadableInk, GreyStaysGrey) {
    const Rgb grey{0.5, 0.5, 0.5};
    const Rgb shown = readableOn(grey, pageFillColour(PageFill::red));
    EXPECT_EQ(shown.red, shown.green);
    EXPECT_EQ(shown.green, shown.blue);
    EXPECT_GE(contrastRatio(shown, pageFillColour(PageFill::red)), kReadableContrast);
}

}  // namespace
}  // namespace velvane::panels
