/*
 * Sorts a row into spectrum, idle wave or still, then turns that choice into levels, heights and a
 * repaint test. The two mode tests cannot both hold, as one needs a spectrum and the other needs
 * none. Levels become points through barHeight, and barsMoved compares points.
 */
#include "panels/level_bars_rules.h"

#include <algorithm>
#include <cmath>

namespace velvane::panels {
namespace {

double stillPattern(std::size_t index) noexcept { return 0.12 + 0.04 * static_cast<double>(index % 3); }

}  // namespace

bool useSpectrum(const LevelBarsInputs& inputs) noexcept { return inputs.hasSpectrum && inputs.active; }

bool animateWave(const LevelBarsInputs& inputs) noexcept {
    return !inputs.hasSpectrum && inputs.active && !inputs.reduceMotion;
}

bool levelBarsTick(const LevelBarsInputs& inputs) noexcept {
    return inputs.shown && (useSpectrum(inputs) || animateWave(inputs));
}

double barLevel(std::size_t index, std::span<const float> levels, const LevelBarsInputs& inputs,
                double seconds) noexcept {
    // A bar past the last copied band falls through to the still pattern, since the wave needs a
    // row without a spectrum.
    if (useSpectrum(inputs) && index < levels.size()) {
        const double band = levels[index];
        // Caught before the clamp, which would return a NaN unchanged because its comparisons are
        // false.
        if (std::isnan(band)) return 1.0;
        return std::clamp(band, 0.08, 1.0);
    }
    if (!inputs.hasSpectrum && inputs.active) {
        if (inputs.reduceMotion) return stillPattern(index);
        const double i = static_cast<double>(index);
        return std::abs(std::sin(4.2 * seconds + 1.7 * i) * std::cos(0.68 * i + 2.1 * seconds));
    }
    return stillPattern(index);
}

double barHeight(double level, double rowHeight) noexcept { return 8.0 + (rowHeight - 8.0) * level; }

bool barsMoved(std::span<const double> drawn, std::span<const double> next) noexcept {
    // Equal sizes let the loop index both spans with one counter.
    if (drawn.size() != next.size()) return true;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        // Not a number never compares as near: drawn again.
        if (!(std::abs(next[i] - drawn[i]) < kLevelBarsStillPoints)) return true;
    }
    return false;
}

double levelBarsOpacity(bool active) noexcept { return active ? 1.0 : 0.35; }

}  // namespace velvane::panels
