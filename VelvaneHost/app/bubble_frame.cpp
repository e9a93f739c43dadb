#include "app/bubble_frame.h"

#include "panels/bubble_frame.h"

namespace velvane::app {

BubbleFrame bubbleFrame(double ageSeconds, double duration, double xNorm, double drift, double width, double height,
                        bool reduceMotion) noexcept {
    // One reading for the columns and the channel page.
    const auto frame = panels::reactionBubbleFrame({xNorm, drift, duration}, ageSeconds, width, height, reduceMotion);
    return {frame.x, frame.y, frame.opacity};
}

}  // namespace velvane::app
