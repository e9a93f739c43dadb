/*
 * Packs what panels::reactionBubbleFrame computes into a map for QML, which reads x, y and opacity
 * by those names, so renaming a key here breaks its readers.
 */
#include "app/common/bubble_motion.h"

#include "panels/bubble_frame.h"

namespace velvane::app {

QVariantMap BubbleMotion::frame(double ageSeconds, double duration, double xNorm, double drift, double width,
                                double height, bool reduceMotion) const {
    const panels::BubbleFrame f =
        panels::reactionBubbleFrame({xNorm, drift, duration}, ageSeconds, width, height, reduceMotion);
    return {{QStringLiteral("x"), f.x}, {QStringLiteral("y"), f.y}, {QStringLiteral("opacity"), f.opacity}};
}

}  // namespace velvane::app
