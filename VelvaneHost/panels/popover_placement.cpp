/*
 * Settles the width and x first, then compares the free room above and below the anchor to pick a
 * side; the height shrinks only when neither side has enough.
 */
#include "panels/popover_placement.h"

#include <algorithm>

namespace velvane::panels {
namespace {

// Within [low, high]; when the range is empty, its low end.
double within(double value, double low, double high) noexcept { return std::max(low, std::min(value, high)); }

}  // namespace

PopoverPlace placePopover(const PopoverRequest& r) noexcept {
    const double m = r.margin;
    // The outer max keeps the width at 0 when the window is narrower than its two margins.
    const double width = std::max(0.0, std::min(r.width, r.windowWidth - 2 * m));
    const double tallest = std::max(0.0, r.windowHeight - 2 * m);

    PopoverPlace place;
    place.box.width = width;
    place.box.x = within(r.anchor.x, m, r.windowWidth - m - width);

    const double roomAbove = r.anchor.y - r.gap - m;
    const double roomBelow = r.windowHeight - m - (r.anchor.y + r.anchor.height + r.gap);
    const auto fits = [&](PopoverSide side) { return r.height <= (side == PopoverSide::above ? roomAbove : roomBelow); };
    // A request that prefers over counts as below, so the two candidates are always opposite
    // sides.
    const PopoverSide preferred = r.preferred == PopoverSide::above ? PopoverSide::above : PopoverSide::below;
    const PopoverSide other = preferred == PopoverSide::above ? PopoverSide::below : PopoverSide::above;

    // Window 600 high, anchor at y 500 and 40 high, gap and margin 8: 484 is free above and 44
    // below, so a popover 200 high that prefers below opens above, at y 292.
    if (fits(preferred) || fits(other)) {
        place.side = fits(preferred) ? preferred : other;
        place.box.height = r.height;
        place.box.y = place.side == PopoverSide::above ? r.anchor.y - r.gap - r.height
                                                       : r.anchor.y + r.anchor.height + r.gap;
        return place;
    }
    // Neither side holds it: over the control, moved up or down only as far as it must.
    place.side = PopoverSide::over;
    place.box.height = std::min(r.height, tallest);
    const double start = preferred == PopoverSide::above ? r.anchor.y + r.anchor.height - place.box.height
                                                         : r.anchor.y;
    place.box.y = within(start, m, r.windowHeight - m - place.box.height);
    return place;
}

}  // namespace velvane::panels
