#pragma once
// The window's layout metrics: the spacings and sizes that place the window's parts, written
// once. QML reads them through the singleton `Metrics` (metrics.h: `P.Metrics.windowMargin`);
// the screens tests compare positions with these same names. No toolkit.

namespace velvane::panels::layout {

// The setup page: the form on the left and the join panel's preview on the right, inside the
// window's margin and one column gap apart.
inline constexpr int windowMargin = 36;
inline constexpr int columnGap = 24;
inline constexpr int joinPanelWidth = 520;
// Under the channel stripes: the last start's error (when there is one), then START PARTY.
inline constexpr int errorGap = 14;
inline constexpr int startButtonGap = 24;

// The sync and connection tools panel: between its title row, delay line, sections and the way
// to Settings, and between its sections.
inline constexpr int sectionSpacing = 16;

// A card's scrolling list (the DJ requests): its rows, the gap between them, and how many show
// before the list scrolls inside the card.
inline constexpr int listRowHeight = 28;
inline constexpr int listRowSpacing = 10;
inline constexpr int listVisibleRows = 4;

// The channel page's header buttons (back, headphone mute and solo): circles of this side.
inline constexpr int headerButtonSide = 32;

}  // namespace velvane::panels::layout
