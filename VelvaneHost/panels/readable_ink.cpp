/*
 * Changes an ink's lightness just enough to be readable on a page. The ink is split into hue,
 * saturation and lightness, then a darker and a lighter candidate are searched for by bisection,
 * each tested as the rounded colour that would be drawn. The candidate closer to the ink's own
 * lightness wins.
 */
#include "panels/readable_ink.h"

#include <algorithm>
#include <cmath>

namespace velvane::panels {

namespace {

struct Hsl {
    double hue = 0;  // 0 to 6, in sixths of the colour circle
    double saturation = 0;
    double lightness = 0;
};

Hsl toHsl(const Rgb& c) noexcept {
    const double high = std::max({c.red, c.green, c.blue});
    const double low = std::min({c.red, c.green, c.blue});
    const double chroma = high - low;
    Hsl hsl;
    hsl.lightness = (high + low) / 2;
    // A grey has no hue, and its chroma of 0 would be a divisor below; hue and saturation stay 0.
    if (chroma <= 0) return hsl;
    hsl.saturation = chroma / (1 - std::abs(2 * hsl.lightness - 1));
    if (high == c.red) {
        // Adding 6 before the fmod keeps the hue in range when blue exceeds green: -0.5 becomes
        // 5.5.
        hsl.hue = std::fmod((c.green - c.blue) / chroma + 6, 6);
    } else if (high == c.green) {
        hsl.hue = (c.blue - c.red) / chroma + 2;
    } else {
        hsl.hue = (c.red - c.green) / chroma + 4;
    }
    return hsl;
}

double to255ths(double fraction) noexcept { return std::round(std::clamp(fraction, 0.0, 1.0) * 255.0) / 255.0; }

// The colour of `hsl`'s hue and saturation at `lightness`, rounded to 255ths. Each component
// grows with the lightness, so the luminance does too: the searches below rely on it.
Rgb atLightness(const Hsl& hsl, double lightness) noexcept {
    // Chroma falls to 0 at lightness 0 and 1, so any hue ends in black and white there.
    const double chroma = (1 - std::abs(2 * lightness - 1)) * hsl.saturation;
    const double second = chroma * (1 - std::abs(std::fmod(hsl.hue, 2) - 1));
    const double base = lightness - chroma / 2;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hsl.hue) % 6) {
        case 0: r = chroma; g = second; break;
        case 1: r = second; g = chroma; break;
        case 2: g = chroma; b = second; break;
        case 3: g = second; b = chroma; break;
        case 4: r = second; b = chroma; break;
        default: r = chroma; b = second; break;
    }
    return {to255ths(r + base), to255ths(g + base), to255ths(b + base)};
}

// The lightness in [from, to] nearest `from` at which `reads` holds, when it holds at `to`;
// `reads` holds on one side of a single boundary. Bisection to well below one 255th.
template <typename Reads>
double nearestReading(double from, double to, Reads reads) noexcept {
    double fails = from;
    double holds = to;
    // Forty halvings of a span no wider than 1. The value returned is the end that has passed the
    // test, or `to` itself, which the caller must have tested beforehand.
    for (int i = 0; i < 40; ++i) {
        const double middle = (fails + holds) / 2;
        (reads(middle) ? holds : fails) = middle;
    }
    return holds;
}

}  // namespace

Rgb pageFillColour(PageFill fill) noexcept {
    switch (fill) {
        case PageFill::red: return {1.0, 0.176, 0.333};
        case PageFill::green: return {0.188, 0.89, 0.478};
        case PageFill::blue: return {0.184, 0.482, 1.0};
        case PageFill::slate: return {38 / 255.0, 40 / 255.0, 51 / 255.0};
        // The dark fill leaves the switch for the return below, which also serves a value outside
        // the enum.
        case PageFill::dark: break;
    }
    return {17 / 255.0, 17 / 255.0, 17 / 255.0};
}

Rgb readableOn(const Rgb& ink, const Rgb& page) noexcept {
    if (contrastRatio(ink, page) >= kReadableContrast) return ink;
    const Hsl hsl = toHsl(ink);
    const double pageLuminance = relativeLuminance(page);
    const auto readsDarker = [&](double lightness) {
        const Rgb c = atLightness(hsl, lightness);
        // The luminance test keeps the search on one side of the page: contrast alone would also
        // accept colours lighter than the page, and the bisection needs a single boundary.
        return relativeLuminance(c) < pageLuminance && contrastRatio(c, page) >= kReadableContrast;
    };
    const auto readsLighter = [&](double lightness) {
        const Rgb c = atLightness(hsl, lightness);
        return relativeLuminance(c) > pageLuminance && contrastRatio(c, page) >= kReadableContrast;
    };
    const bool darkerReads = readsDarker(0);
    const bool lighterReads = readsLighter(1);
    // -1 and 2 lie outside the lightness range, so a direction that cannot reach the contrast
    // loses to one that can.
    const double darker = darkerReads ? nearestReading(hsl.lightness, 0, readsDarker) : -1;
    const double lighter = lighterReads ? nearestReading(hsl.lightness, 1, readsLighter) : 2;
    // On a tie the darker colour is taken.
    const bool takeDarker = hsl.lightness - darker <= lighter - hsl.lightness;
    return atLightness(hsl, takeDarker ? darker : lighter);
}

std::string captureAlertInk(PageFill page) { return colourText(readableOn(kSystemOrange, pageFillColour(page))); }

std::string errorInk(PageFill page) { return colourText(readableOn(kSystemRed, pageFillColour(page))); }

}  // namespace velvane::panels
