/*
 * Reduces a bubble's age to a life fraction p between 0 and 1, then derives opacity and centre
 * from p alone, keeping no state.
 */
#include "app/bubble_frame.h"

#include <algorithm>

namespace velvane::app {

BubbleFrame bubbleFrame(double ageSeconds, double duration, double xNorm, double drift, double width, double height,
                        bool reduceMotion) noexcept {
    const double f = ageSeconds / duration;
    // Not a number (0 / 0) and negative ages both read as new.
    const double p = f >= 0 ? std::min(f, 1.0) : 0.0;

    double fade = 0;
    if (p < 1) {
        // Halfway through the late fade, p = 0.825 gives 0.175 / 0.35 = 0.5, so opacity 0.45.
        if (reduceMotion)
            fade = 1 - p;
        else
            fade = p < 0.65 ? 1.0 : (1 - p) / 0.35;
    }
    BubbleFrame frame;
    frame.opacity = 0.9 * std::max(0.0, fade);
    frame.y = reduceMotion ? height * 0.55 : height * (0.82 - 0.5 * p);
    frame.x = std::min(std::max(width * xNorm + width * drift * p, 20.0), width - 20);
    return frame;
}

}  // namespace velvane::app
