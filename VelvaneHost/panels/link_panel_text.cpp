/*
 * Turns colours into luminance, contrast and hex text, picks the quality dot's colour and supplies
 * the text for an empty log. A contrast ratio is built on relativeLuminance, which linearises the
 * components before weighting them. Nothing is kept between calls.
 */
#include "panels/link_panel_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velvane::panels {

using network::GuestSignalQuality;

namespace {

// Undoes the sRGB transfer curve, which is a straight line near black: 0.5 gives about 0.214.
double linear(double component) noexcept {
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

}  // namespace

double relativeLuminance(const Rgb& c) noexcept {
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

std::string colourText(const Rgb& colour, double opacity) {
    const auto byte = [](double fraction) {
        // Clamping first keeps the result within two hex digits: 0.5 gives 127.5, rounded to 128
        // and printed as 80.
        return static_cast<unsigned>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255.0));
    };
    // Holds the hash sign, eight digits and the closing null.
    char text[10];
    std::snprintf(text, sizeof(text), "#%02X%02X%02X%02X", byte(opacity), byte(colour.red), byte(colour.green),
                  byte(colour.blue));
    return text;
}

double contrastRatio(const Rgb& a, const Rgb& b) noexcept {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb qualityDotColour(GuestSignalQuality quality) noexcept {
    switch (quality) {
        case GuestSignalQuality::good: return {0.188, 0.89, 0.478};
        case GuestSignalQuality::ok: return {1.0, 0.839, 0.039};
        case GuestSignalQuality::weak: return {1.0, 0.176, 0.333};
    }
    return {1.0, 0.839, 0.039};
}

std::string connectionLogShownText(std::string_view logText) {
    return std::string(logText.empty() ? kNoConnectionEvents : logText);
}

}  // namespace velvane::panels
