#pragma once
// Where a popover opens beside the control that opened it, so that it stays inside the window:
// on the side it prefers (above or below) when it fits there, else on the other side when it
// fits there, else over the control, as tall as the window allows. Sideways it starts at the
// control's leading edge and moves left as far as it must to end inside the window. Everything
// is in the window's coordinates (y down). Pure; safe on any thread.

namespace velvane::panels {

struct PlaceBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const PlaceBox&, const PlaceBox&) = default;
};

enum class PopoverSide { above, below, over };

struct PopoverPlace {
    PlaceBox box;  // the popover's frame, never larger than the window less its margins
    PopoverSide side = PopoverSide::below;
    friend bool operator==(const PopoverPlace&, const PopoverPlace&) = default;
};

struct PopoverRequest {
    PlaceBox anchor;      // the control
    double width = 0;     // the popover's own size
    double height = 0;
    double windowWidth = 0;
    double windowHeight = 0;
    PopoverSide preferred = PopoverSide::below;  // above or below
    double gap = 8;       // between the control and the popover
    double margin = 8;    // kept free along the window's edges
};

[[nodiscard]] PopoverPlace placePopover(const PopoverRequest& request) noexcept;

}  // namespace velvane::panels
