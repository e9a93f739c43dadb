#pragma once
// Where a reaction bubble is drawn over its channel column and how opaque it is, at a given
// age: it rises from 82 % to 32 % of the height, drifts sideways and fades over the last 35 %
// of its life. Plain C++; any thread.

namespace velvane::app {

struct BubbleFrame {
    double x = 0;  // centre, points from the left, kept 20 points inside both edges (right wins)
    double y = 0;  // centre, points from the top
    double opacity = 0;
    friend bool operator==(const BubbleFrame&, const BubbleFrame&) = default;
};

// ageSeconds: now minus the bubble's birth (a bubble born in the future is new); duration in
// seconds; xNorm and drift as fractions of `width`. With reduced motion the bubble stays at
// 55 % of the height and fades linearly over its whole life.
[[nodiscard]] BubbleFrame bubbleFrame(double ageSeconds, double duration, double xNorm, double drift, double width,
                                      double height, bool reduceMotion) noexcept;

}  // namespace velvane::app
