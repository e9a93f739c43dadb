#pragma once
// Alert and error texts that stay readable on whatever page they sit on. The window's alert
// hues (the system orange of capture alerts, the system red of errors and of the capture
// banner) read well on the dark pages but not on a live channel's bright fill: on the red page
// the orange gives 1.77:1 and the red 1.07:1. Such a text keeps its hue and saturation and
// takes the lightness nearest its own that reads at 4.5:1 or better. Pure functions; any thread.

#include "panels/link_panel_text.h"

namespace velvane::panels {

inline constexpr double kReadableContrast = 4.5;

// The fills a page can have: a live channel's colour, the slate of a channel that is not live
// (and of a paused DJ), or the window's dark background.
enum class PageFill : int { red = 0, green = 1, blue = 2, slate = 3, dark = 4 };
// red 1.0, 0.176, 0.333; green 0.188, 0.89, 0.478; blue 0.184, 0.482, 1.0; slate #262833;
// dark #111111.
[[nodiscard]] Rgb pageFillColour(PageFill fill) noexcept;

// #FF9F0A, capture alerts.
inline constexpr Rgb kSystemOrange{255 / 255.0, 159 / 255.0, 10 / 255.0};
// #FF453A, errors and the capture banner's text.
inline constexpr Rgb kSystemRed{255 / 255.0, 69 / 255.0, 58 / 255.0};

// `ink` itself when it reads at kReadableContrast on `page`; otherwise the colour of the same
// hue and saturation whose lightness is nearest the ink's own and reads (darker or lighter,
// whichever is nearer; black and white are the far ends, and one of them always reads), with
// every component rounded to 255ths as a view draws it.
[[nodiscard]] Rgb readableOn(const Rgb& ink, const Rgb& page) noexcept;

// The capture alert's and the error's inks on a page, as "#AARRGGBB" for the views.
[[nodiscard]] std::string captureAlertInk(PageFill page);
[[nodiscard]] std::string errorInk(PageFill page);

}  // namespace velvane::panels
