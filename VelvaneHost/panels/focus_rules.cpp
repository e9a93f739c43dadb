/*
 * Computes a clamped scroll position for a focused control, and picks a ring colour by blending
 * candidates over the backdrop and measuring their contrast.
 */
#include "panels/focus_rules.h"

#include <algorithm>

namespace velvane::panels {

namespace {

constexpr Rgb kYellow{255 / 255.0, 214 / 255.0, 10 / 255.0};
constexpr Rgb kWhite{1, 1, 1};
constexpr Rgb kPageDark{17 / 255.0, 17 / 255.0, 17 / 255.0};
constexpr Rgb kBlack{0, 0, 0};

}  // namespace

double contentYShowing(const FocusScrollView& view, const FocusSpan& control) noexcept {
    const double lowest = 0;
    // Never below 0, because std::clamp needs its upper bound at or above its lower one.
    const double highest = std::max(0.0, view.contentHeight - view.viewHeight);
    const double wantTop = control.top - kFocusScrollMargin;
    const double wantBottom = control.bottom + kFocusScrollMargin;
    double y = view.contentY;
    // A control too tall to fit is aligned by its top. With a view of 400 at 0 and a control at
    // 500 to 540, the other branch applies: wantBottom is 556, so y becomes 156.
    if (wantBottom - wantTop >= view.viewHeight || wantTop < y) {
        y = wantTop;
    } else if (wantBottom > y + view.viewHeight) {
        y = wantBottom - view.viewHeight;
    }
    return std::clamp(y, lowest, highest);
}

Rgb blendOver(const Rgb& top, double opacity, const Rgb& below) noexcept {
    const double a = std::clamp(opacity, 0.0, 1.0);
    return {top.red * a + below.red * (1 - a), top.green * a + below.green * (1 - a),
            top.blue * a + below.blue * (1 - a)};
}

double ringContrast(const Rgb& ring, double opacity, const Rgb& behind) noexcept {
    return contrastRatio(blendOver(ring, opacity, behind), behind);
}

Rgb focusRingColour(const Rgb& behind, double opacity) noexcept {
    // Order is preference: the first to reach the bound wins, even if a later one contrasts more.
    const Rgb candidates[] = {kYellow, kWhite, kPageDark, kBlack};
    const Rgb* best = &candidates[0];
    for (const Rgb& ring : candidates) {
        const double contrast = ringContrast(ring, opacity, behind);
        if (contrast >= kFocusRingContrast) return ring;
        if (contrast > ringContrast(*best, opacity, behind)) best = &ring;
    }
    return *best;
}

}  // namespace velvane::panels
