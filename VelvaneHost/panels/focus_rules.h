#pragma once
// Keyboard focus on the window's pages: how far a scrolling page moves so that the focused
// control shows, and which colour its focus ring takes so that it stands out on the colour
// behind it. Pure functions; any thread. The toolkit side is focus_bridge.h.

#include "panels/link_panel_text.h"

namespace velvane::panels {

// A scrolling page: what it shows (contentY from the content's top, viewHeight tall) out of
// contentHeight, and the focused control's top and bottom in the content's coordinates.
struct FocusScrollView {
    double contentY = 0;
    double viewHeight = 0;
    double contentHeight = 0;
};
struct FocusSpan {
    double top = 0;
    double bottom = 0;
};

// Space kept between a control scrolled into view and the page's edge, in points.
inline constexpr double kFocusScrollMargin = 16;

// The contentY that shows the control with kFocusScrollMargin around it, moving the page as
// little as possible: unchanged when it shows already; a control taller than the page shows
// its top. Always within 0 .. contentHeight - viewHeight (0 when the content fits).
[[nodiscard]] double contentYShowing(const FocusScrollView& view, const FocusSpan& control) noexcept;

// The least contrast a focus ring keeps with the colour behind it (non-text contrast).
inline constexpr double kFocusRingContrast = 3.0;

// `top` at `opacity` (0..1) laid over the opaque `below`.
[[nodiscard]] Rgb blendOver(const Rgb& top, double opacity, const Rgb& below) noexcept;

// How much `ring`, drawn at `opacity` (0..1: what the ring inherits from a dimmed control) over
// the opaque `behind`, stands out from it.
[[nodiscard]] double ringContrast(const Rgb& ring, double opacity, const Rgb& behind) noexcept;

// The focus ring's colour on `behind`, drawn at `opacity`: the first of the yellow accent, white
// and the page dark #111111 that stands out at least kFocusRingContrast (at full opacity one of
// them always does: the dark on every colour white does not), else black where it does, else
// whichever of the four stands out most (a ring that dim cannot reach the bound: a control
// keeps its ring out of its dimming).
[[nodiscard]] Rgb focusRingColour(const Rgb& behind, double opacity = 1) noexcept;

}  // namespace velvane::panels
