#include "panels/popover_placement.h"

#include <gtest/gtest.h>

namespace velvane::panels {
namespace {

// A 1280 x 844 window (the host window at its usual size); the popovers keep 8 from the edges
// and 8 from their control. The blue column's start button sits near the right edge; the
// chooser is 420 wide. It used to open at the button's left edge (running off the right edge)
// and below the button when it did not fit above (losing its last rows off the bottom).
TEST(PopoverPlacement, StaysInsideTheWindow) {
    const PlaceBox redButton{40, 560, 360, 56};
    const PlaceBox blueButton{880, 560, 360, 56};
    const PlaceBox topButton{880, 60, 360, 56};
    const PlaceBox sourceMenu{1100, 120, 90, 26};
    struct Case {
        const char* what;
        PlaceBox anchor;
        double width, height;
        PopoverSide preferred;
        PopoverPlace out;
    };
    const Case cases[] = {
        {"fits above: above, at the button's edge", redButton, 420, 300, PopoverSide::above,
         {{40, 252, 420, 300}, PopoverSide::above}},
        {"blue column: moved left to end 8 inside", blueButton, 420, 300, PopoverSide::above,
         {{852, 252, 420, 300}, PopoverSide::above}},
        {"no room above: below", topButton, 420, 300, PopoverSide::above, {{852, 124, 420, 300}, PopoverSide::below}},
        {"room on neither side: over the button, whole", blueButton, 420, 700, PopoverSide::above,
         {{852, 8, 420, 700}, PopoverSide::over}},
        {"taller than the window: as tall as it allows", redButton, 420, 900, PopoverSide::above,
         {{40, 8, 420, 828}, PopoverSide::over}},
        {"prefers below and fits there", sourceMenu, 300, 200, PopoverSide::below,
         {{972, 154, 300, 200}, PopoverSide::below}},
        {"prefers below, no room: above", PlaceBox{1100, 700, 90, 26}, 300, 200, PopoverSide::below,
         {{972, 492, 300, 200}, PopoverSide::above}},
        {"wider than the window: its full width less the margins", redButton, 1400, 100, PopoverSide::above,
         {{8, 452, 1264, 100}, PopoverSide::above}},
        {"exactly fits above", PlaceBox{0, 316, 100, 40}, 200, 300, PopoverSide::above,
         {{8, 8, 200, 300}, PopoverSide::above}},
    };
    for (const Case& c : cases) {
        PopoverRequest request;
        request.anchor = c.anchor;
        request.width = c.width;
        request.height = c.height;
        request.windowWidth = 1280;
        request.windowHeight = 844;
        request.preferred = c.preferred;
        const PopoverPlace place = placePopover(request);
        EXPECT_EQ(place, c.out) << c.what;
        EXPECT_GE(place.box.x, 8) << c.what;
        EXPECT_GE(place.box.y, 8) << c.what;
        EXPECT_LE(place.box.x + place.box.width, 1272) << c.what;
        EXPECT_LE(place.box.y + place.box.height, 836) << c.what;
    }
}

}  // namespace
}  // namespace velvane::panels
