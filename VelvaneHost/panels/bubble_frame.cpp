/*
 * Works out a bubble's position and opacity from its age and the size of its area.
 */
#include "panels/bubble_frame.h"

#include <algorithm>
#include <cmath>

namespace velvane::panels {

BubbleFrame reactionBubbleFrame(const BubbleMotion& bubble, double ageSeconds, double width, double height,
                                bool reduceMotion) noexcept {
    double t = ageSeconds / bubble.duration;
    if (!(t > 0)) t = 0;  // negative, or not a number (a zero duration at age 0)
    t = std::min(t, 1.0);

    double fade = 0;
    if (reduceMotion) {
        fade = 1.0 - t;
    } else if (t < 0.65) {
        fade = 1.0;
    } else {
        // At t = 0.825 this is 0.175 / 0.35 = 0.5, so the opacity is 0.45.
        fade = (1.0 - t) / 0.35;
    }
    fade = std::max(fade, 0.0);

    double x = width * bubble.xNorm + width * bubble.drift * t;
    x = std::max(x, 20.0);
    // The upper bound wins in narrow areas: at width 30, x becomes 10.
    x = std::min(x, width - 20.0);
    const double y = reduceMotion ? height * 0.55 : height * (0.82 - 0.5 * t);
    return {x, y, 0.9 * fade};
}

}  // namespace velvane::panels
