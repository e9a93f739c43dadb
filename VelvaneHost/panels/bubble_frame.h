#pragma once
// Where a reaction bubble is drawn and how opaque, at a moment of its life: one pure function
// shared by the dashboard's channel columns and the channel page. Safe on any thread.

namespace velvane::panels {

// The bubble's own figures (the engine draws them when the reaction arrives).
struct BubbleMotion {
    double xNorm = 0.5;     // horizontal start, a fraction of the width
    double drift = 0;       // sideways travel over the whole life, a fraction of the width
    double duration = 2.5;  // seconds of life
};

struct BubbleFrame {
    double x = 0;  // centre, points from the left
    double y = 0;  // centre, points from the top
    double opacity = 0;
};

// The bubble `ageSeconds` after it was born, in an area `width` × `height`:
//   progress t = age / duration in 0…1 (a negative or undefined value gives 0);
//   fade 1 until t = 0.65, then (1 − t) / 0.35 down to 0; with reduce motion 1 − t;
//   opacity 0.9 × fade;
//   x = W × xNorm + W × drift × t, raised to at least 20, then lowered to at most W − 20;
//   y = H × (0.82 − 0.5 t), rising from 82 % to 32 % of the height; with reduce motion H × 0.55.
[[nodiscard]] BubbleFrame reactionBubbleFrame(const BubbleMotion& bubble, double ageSeconds, double width,
                                              double height, bool reduceMotion) noexcept;

}  // namespace velvane::panels
