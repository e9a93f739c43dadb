#pragma once
// The level bars' figures: which mode a row of bars is in, whether it ticks, each bar's level
// and height, and whether a tick moved them. Pure functions, safe on any thread; the
// level-bars item only draws them.

#include <cstddef>
#include <span>

namespace velvane::panels {

// What the row is given.
struct LevelBarsInputs {
    bool hasSpectrum = false;  // a spectrum is set
    bool active = false;       // the channel is live
    bool reduceMotion = false;
    bool shown = true;  // the row can be seen: visible, in a window that is neither hidden nor minimised
};

// Draws the spectrum's bands: a spectrum is set and the channel is live.
[[nodiscard]] bool useSpectrum(const LevelBarsInputs& inputs) noexcept;
// Animates the idle wave: no spectrum, live, motion allowed.
[[nodiscard]] bool animateWave(const LevelBarsInputs& inputs) noexcept;
// The row ticks (at most 20 times a second) only while one of the two holds and it is shown:
// nothing ticks behind a minimised window or on a page out of sight.
[[nodiscard]] bool levelBarsTick(const LevelBarsInputs& inputs) noexcept;

// Bar `index`'s level in 0…1. `levels` are the bands copied at this tick (used only with
// useSpectrum); `seconds` is the tick's time in seconds (read only while animateWave).
//   - with the spectrum and a band for the bar: the band clamped to 0.08…1 (not a number: 1);
//   - no spectrum, live: with reduce motion the still pattern, else
//     |sin(4.2 s + 1.7 i) × cos(0.68 i + 2.1 s)|;
//   - otherwise the still pattern 0.12, 0.16, 0.20 repeating.
[[nodiscard]] double barLevel(std::size_t index, std::span<const float> levels, const LevelBarsInputs& inputs,
                              double seconds) noexcept;

// A bar's height in points: 8 + (rowHeight − 8) × level.
[[nodiscard]] double barHeight(double level, double rowHeight) noexcept;
// Whether a row drawn with bars of heights `drawn` (points) must be drawn again to show `next`:
// the number of bars differs, or a bar moved by kLevelBarsStillPoints or more (less is not
// seen). A row whose bars stand still (silence, a source that holds) is not repainted.
[[nodiscard]] bool barsMoved(std::span<const double> drawn, std::span<const double> next) noexcept;
inline constexpr double kLevelBarsStillPoints = 0.25;

// The row's opacity: 1 live, 0.35 otherwise.
[[nodiscard]] double levelBarsOpacity(bool active) noexcept;

// The shortest time between two ticks, in milliseconds (20 a second).
inline constexpr int kLevelBarsTickMs = 50;

}  // namespace velvane::panels
