#include "panels/qr_code.h"

#include <gtest/gtest.h>

#include <string>

namespace velvane::panels {
namespace {

// The finder pattern of a corner: a dark 7 × 7 ring, a light ring, a dark 3 × 3 centre.
bool hasFinderAt(const QrCode& code, int left, int top) {
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            if (code.dark(left + x, top + y) != (ring || centre)) return false;
        }
    }
    return true;
}

// Versions grow by 4 modules from 21; level M in 8-bit mode holds 14 bytes in version 1,
// 26 in version 2 and 2331 in version 40.
TEST(QrCode, EncodesAtLevelMInEightBitMode) {
    struct Case {
        std::string text;
        int width;
    };
    const Case cases[] = {
        {std::string(14, 'a'), 21},
        {std::string(15, 'a'), 25},
        {std::string(26, 'a'), 25},
        {"velvane://10.0.0.5:49152", 25},
        {std::string(2331, 'x'), 177},
    };
    for (const auto& c : cases) {
        const auto code = encodeQrCode(c.text);
        ASSERT_TRUE(code) << c.text.size();
        EXPECT_EQ(code->width, c.width) << c.text.size() << " bytes";
        EXPECT_EQ(code->modules.size(), static_cast<std::size_t>(c.width * c.width));
        const int far = code->width - 7;
        EXPECT_TRUE(hasFinderAt(*code, 0, 0) && hasFinderAt(*code, far, 0) && hasFinderAt(*code, 0, far));
    }
}

// Digits alone would fit a smaller code in numeric mode; 8-bit mode keeps every text's bytes
// as they are (the phone reads the bytes back).
TEST(QrCode, DigitsAreNotPackedIntoANumericCode) {
    EXPECT_EQ(encodeQrCode(std::string(20, '7'))->width, 25);
}

TEST(QrCode, TextsThatCannotBeEncodedGiveNothing) {
    EXPECT_FALSE(encodeQrCode(""));
    EXPECT_FALSE(encodeQrCode(std::string(2332, 'x')));
}

TEST(QrCode, SameTextSameModulesAndUtf8BytesCount) {
    const std::string name = "Tonight\u2019s party \u2014 \xF0\x9F\x8E\xA7 Caf\u00E9";
    EXPECT_EQ(encodeQrCode(name), encodeQrCode(name));
    EXPECT_NE(encodeQrCode(name), encodeQrCode("Tonight's party - Cafe"));
}

// The code is scaled by side ÷ width, unrounded: every pixel maps into the code, the first and
// last pixels to the edge modules, and module boundaries fall where the factor puts them.
TEST(QrCode, ModuleOfAPixel) {
    struct Case {
        int pixel, side, width, module;
    };
    const Case cases[] = {
        {0, 132, 25, 0},   {131, 132, 25, 24}, {5, 132, 25, 1},  {4, 132, 25, 0},
        {10, 132, 25, 1},  {11, 132, 25, 2},   {0, 21, 21, 0},   {20, 21, 21, 20},
        {147, 148, 25, 24}, {73, 148, 25, 12}, {3, 10, 25, 8},   {-5, 132, 25, 0},
        {500, 132, 25, 24}, {7, 0, 25, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qrModuleAt(c.pixel, c.side, c.width), c.module)
            << "pixel " << c.pixel << " of " << c.side << ", width " << c.width;
    }
}

// A redraw of the same text (every keystroke of the party's name redraws the setup preview)
// takes the cached code; a failing text is remembered too.
TEST(QrCode, CacheEncodesEachTextOnce) {
    QrCodeCache cache(2);
    const auto first = cache.code("https://velvane.app/guest");
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.code("https://velvane.app/guest"), first);
    EXPECT_EQ(cache.encodeCount(), 1u);

    EXPECT_EQ(cache.code(std::string(3000, 'x')), nullptr);
    EXPECT_EQ(cache.code(std::string(3000, 'x')), nullptr);
    EXPECT_EQ(cache.encodeCount(), 2u);

    // Capacity 2: the store link was used least recently and goes when a third text comes.
    (void)cache.code("velvane://10.0.0.5:49152");
    EXPECT_EQ(cache.encodeCount(), 3u);
    const auto again = cache.code("https://velvane.app/guest");
    EXPECT_EQ(cache.encodeCount(), 4u);
    EXPECT_EQ(*again, *first);
}

}  // namespace
}  // namespace velvane::panels
