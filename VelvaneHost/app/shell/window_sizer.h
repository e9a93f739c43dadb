#pragma once
// The main window's size per layout, as a decision without a toolkit: what to store, whether
// the window is resizable, and the frame to set. The Qt applier (window_sizer_applier.h) reads
// the window into a SizerWindow, asks planWindowSize and carries the plan out.
//
// Frames are the whole window (title bar and menu bar included) in points with the origin at
// the lower-left corner and y growing upwards, as they are stored: "{{x, y}, {w, h}}". The
// applier converts from and to Qt's top-left origin.
//
// Main thread; the functions are pure apart from the SizerState they are handed.

#include "app/shell/role_flow.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velvane::app {

inline constexpr std::string_view kHostFrameKey = "velvane.window.hostFrame";
inline constexpr std::string_view kDJFrameKey = "velvane.window.djFrame";

struct FrameRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

struct FrameSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// What the window adds around its content on each side (title bar, borders, menu bar).
struct FrameChrome {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// "{{x, y}, {w, h}}", each number in its shortest exact form ("1280", "12.5").
[[nodiscard]] std::string frameText(const FrameRect& rect);
// The four numbers of text in that order, braces, commas and blanks optional; a zero rectangle
// for text that holds anything else or not exactly four finite numbers.
[[nodiscard]] FrameRect frameFromText(std::string_view text);
// A stored frame: none for absent or empty text, text that does not parse, or a frame under
// 200 wide or 160 high.
[[nodiscard]] std::optional<FrameRect> readableFrame(const std::optional<std::string>& text);

// Between the stored form (origin lower-left, y up) and a top-left origin with y down, where
// `flipHeight` is the height the stored y counts up from (the primary screen's bottom edge).
[[nodiscard]] FrameRect storedFromTopLeft(const FrameRect& topLeft, double flipHeight) noexcept;
[[nodiscard]] FrameRect topLeftFromStored(const FrameRect& stored, double flipHeight) noexcept;

// Shrinks rect to fit visible, then moves it inside (right and top edges first, then left and
// bottom). Without a visible area, the rectangle unchanged.
[[nodiscard]] FrameRect clampToVisible(FrameRect rect, const std::optional<FrameRect>& visible);

// Where a window opened beside the main one (Settings, About) goes: centred on `owner`, the main
// window's frame, or without one on the visible area; then shrunk and moved to lie inside the
// visible area. Any one orientation for all three (the Qt side uses top-left, y down); whole
// numbers.
[[nodiscard]] FrameRect sideWindowFrame(const std::optional<FrameRect>& owner, FrameSize size,
                                        const std::optional<FrameRect>& visible);

// The content size of a layout that the window may not go below (host 1024 x 640, DJ 560 x 640),
// and the chooser's fixed size (520 x 472).
[[nodiscard]] FrameSize minimumContentSize(HostWindowLayout layout) noexcept;

// Lives as long as the process: the layout applied last, and whether a window was found once.
struct SizerState {
    std::optional<HostWindowLayout> lastLayout;
    bool didFirstApply = false;
};

// The window as found.
struct SizerWindow {
    FrameRect frame;
    FrameChrome chrome;
    std::optional<FrameRect> visibleArea;  // the screen without panels; none: no screen
};

inline constexpr int kSizerRetryLimit = 10;
inline constexpr double kSizerRetryDelaySeconds = 0.05;

struct SizerPlan {
    enum class Step { retry, giveUp, apply };
    Step step = Step::apply;
    // Stores to make, in order: key and frame text.
    std::vector<std::pair<std::string, std::string>> stores;
    bool resizable = false;
    // The content's minimum (resizable) or fixed size (chooser).
    FrameSize content;
    // The frame to set, already clamped; none: the window keeps its frame.
    std::optional<FrameRect> frame;
};

using StoredFrameReader = std::function<std::optional<std::string>(std::string_view key)>;

// One apply of `layout` at attempt number `attempt` (0 for a fresh apply). window: none while
// no window can be found (retry 0.05 s later with attempt + 1, up to attempt 10).
[[nodiscard]] SizerPlan planWindowSize(HostWindowLayout layout, int attempt, const std::optional<SizerWindow>& window,
                                       SizerState& state, const StoredFrameReader& stored);

}  // namespace velvane::app
