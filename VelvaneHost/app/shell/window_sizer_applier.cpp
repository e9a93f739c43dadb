/*
 * Carries out window size plans on one QWindow. A layout change, or completion of the component,
 * posts an apply to the event loop; the apply measures the window, asks planWindowSize what to do,
 * and then retries, gives up, or writes the planned stores and sets limits and geometry. A
 * resizable window that was given a frame is checked a few times afterwards by settle. The posted
 * steps carry a generation number, so a newer layout change silently ends the chain of an older
 * one. Frames are converted between Qt's top-left coordinates and the stored bottom-up ones on the
 * way in and out.
 */
#include "app/shell/window_sizer_applier.h"

#include "platform/user_defaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velvane::app {
namespace {

// Not owned. While it is null, store() falls back to the standard defaults.
platform::UserDefaults* testStore = nullptr;

// How long the window manager gets to act on a new frame before it is checked, and how often.
constexpr auto kSettleDelay = std::chrono::milliseconds(150);
constexpr int kSettleTries = 3;

// Qt's largest window size (its own constant is private).
constexpr int kUnlimited = (1 << 24) - 1;

platform::UserDefaults& store() { return testStore ? *testStore : platform::UserDefaults::standard(); }

// Matches the text against layoutName() of the three layouts, with an explicit length so that no
// terminating zero is needed. Any other text gives nullopt, which scheduleApply treats as nothing
// to do.
std::optional<HostWindowLayout> layoutNamed(const QString& name) {
    for (const HostWindowLayout layout : {HostWindowLayout::chooser, HostWindowLayout::host, HostWindowLayout::dj}) {
        if (name == QLatin1String(layoutName(layout).data(), static_cast<int>(layoutName(layout).size()))) {
            return layout;
        }
    }
    return std::nullopt;
}

// Stored frames count y up from the bottom of the primary screen; Qt counts it down from the top.
double flipHeight() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge: a
    // primary screen 1080 high at y 0 has bottom() 1079 and flips around 1080.
    return primary ? primary->geometry().bottom() + 1 : 0;
}

FrameRect toStored(const QRect& rect) {
    return storedFromTopLeft({double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())},
                             flipHeight());
}

QRect fromStored(const FrameRect& frame) {
    const FrameRect topLeft = topLeftFromStored(frame, flipHeight());
    return {int(std::lround(topLeft.x)), int(std::lround(topLeft.y)), int(std::lround(topLeft.width)),
            int(std::lround(topLeft.height))};
}

}  // namespace

QMargins decorationMargins(const QWindow& window) {
    QMargins margins = window.frameMargins();
    const qreal ratio = window.devicePixelRatio();
    // At ratio 1.5, reported margins of 0, 30, 0, 0 become 1, 31, 1, 1; at ratio 2 they stay as
    // reported.
    if (ratio != std::floor(ratio)) margins += QMargins(1, 1, 1, 1);
    return margins;
}

WindowSizerApplier::WindowSizerApplier(QObject* parent) : QObject(parent) {}

void WindowSizerApplier::setStoreForTesting(platform::UserDefaults* store) { testStore = store; }

// Only records the window. An apply reads window_ when it runs, so a window set while retries are
// still pending is picked up by the next one.
void WindowSizerApplier::setWindow(QWindow* window) {
    if (window_ == window) return;
    window_ = window;
    emit windowChanged();
}

void WindowSizerApplier::setLayout(const QString& layout) {
    if (layout_ == layout) return;
    layout_ = layout;
    emit layoutChanged();
    // Before completion the name is only kept; componentComplete then posts the first apply with
    // whatever name is current.
    if (complete_) scheduleApply();
}

// Does not post an apply: the new height counts from the next apply on.
void WindowSizerApplier::setTopChrome(qreal height) {
    if (qFuzzyCompare(topChrome_, height)) return;
    topChrome_ = height;
    emit topChromeChanged();
}

void WindowSizerApplier::componentComplete() {
    complete_ = true;
    scheduleApply();
}

void WindowSizerApplier::scheduleApply() {
    const auto layout = layoutNamed(layout_);
    if (!layout) return;
    // Three changes in one turn of the event loop post generations 1, 2 and 3, and only the third
    // passes the check in apply. An unknown name returns before this, so an apply already waiting
    // stays valid.
    const std::uint64_t generation = ++generation_;
    QTimer::singleShot(0, this, [this, layout = *layout, generation] { apply(layout, 0, generation); });
}

void WindowSizerApplier::apply(HostWindowLayout layout, int attempt, std::uint64_t generation) {
    if (generation != generation_) return;
    std::optional<SizerWindow> found;
    QWindow* window = window_;
    if (window && window->isVisible()) {
        const QMargins margins = decorationMargins(*window);
        SizerWindow sized;
        // geometry() is the client area alone, while plans and stored frames deal in outer frames,
        // so the decorations are added here and taken off again before setGeometry.
        sized.frame = toStored(window->geometry().marginsAdded(margins));
        // The top chrome is decoration plus menu bar: a 30 pixel title bar and a topChrome of 24
        // give 54.
        sized.chrome = {double(margins.left()), double(margins.top()) + topChrome_, double(margins.right()),
                        double(margins.bottom())};
        if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
            sized.visibleArea = toStored(screen->availableGeometry());
        }
        found = sized;
    }
    platform::UserDefaults& defaults = store();
    const SizerPlan plan = planWindowSize(layout, attempt, found, state_,
                                          [&defaults](std::string_view key) { return defaults.string(key); });
    if (plan.step == SizerPlan::Step::retry) {
        const auto delay = std::chrono::milliseconds(int(kSizerRetryDelaySeconds * 1000));
        // The retry keeps its generation, so a layout change made during the wait ends this chain
        // too.
        QTimer::singleShot(delay, this, [this, layout, attempt, generation] { apply(layout, attempt + 1, generation); });
        return;
    }
    if (plan.step == SizerPlan::Step::giveUp) return;

    for (const auto& [key, text] : plan.stores) (void)defaults.set(key, text);

    // From here on the window is dereferenced, which relies on planWindowSize asking for an apply
    // only when it was given a found window.
    const QMargins margins = decorationMargins(*window);
    const int chrome = int(std::lround(topChrome_));
    // The minimum size covers the client area, so the menu bar is added to the content: content
    // 900 by 600 with a topChrome of 24.4 gives 900 by 624.
    const QSize contentMinimum(int(plan.content.width), int(plan.content.height) + chrome);
    QRect client;
    if (plan.frame) client = fromStored(*plan.frame).marginsRemoved(margins);
    if (plan.resizable) {
        // The maximum is lifted first, because a fixed layout leaves it equal to its own minimum
        // and that would hold back the new size.
        window->setMaximumSize(QSize(kUnlimited, kUnlimited));
        window->setMinimumSize(contentMinimum);
        if (plan.frame) {
            window->setGeometry(client);
            QTimer::singleShot(kSettleDelay, this, [this, generation] { settle(generation, kSettleTries); });
        }
    } else {
        // Fixed: the window follows its content exactly.
        window->setMinimumSize(QSize(0, 0));
        // Both limits are opened before the geometry is set, as those of the previous layout could
        // clamp it. Setting them to the same size afterwards is what makes the window fixed.
        window->setMaximumSize(QSize(kUnlimited, kUnlimited));
        if (plan.frame) window->setGeometry(client);
        window->setMinimumSize(contentMinimum);
        window->setMaximumSize(contentMinimum);
    }
    ++appliedCount_;
    emit applied();
}

// The window manager may still round the size it was given (a resize increment at a fractional
// scale, say) and push the frame past the screen's edge: once it has acted, a frame that runs
// past the available area is moved inside it, and shrunk by what still sticks out.
void WindowSizerApplier::settle(std::uint64_t generation, int triesLeft) {
    // With three tries the checks fall about 150, 300 and 450 ms after the apply; a further call
    // finds no tries left and returns.
    if (generation != generation_ || triesLeft <= 0) return;
    QWindow* window = window_;
    if (!window || !window->isVisible()) return;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QMargins margins = decorationMargins(*window);
    const QRect frame = window->geometry().marginsAdded(margins);
    const QRect area = screen->availableGeometry();
    if (area.contains(frame)) return;
    // Both right() values are inclusive, so their difference is the exact excess. With an area
    // 1920 wide at x 0, a frame at x 1000 and 930 wide ends at 1929 against 1919: the overflow is
    // 10 and the width becomes 920.
    const int overflowRight = std::max(0, frame.right() - area.right());
    const int overflowBottom = std::max(0, frame.bottom() - area.bottom());
    const FrameRect inside =
        clampToVisible({double(frame.x()), double(frame.y()), double(frame.width() - overflowRight),
                        double(frame.height() - overflowBottom)},
                       FrameRect{double(area.x()), double(area.y()), double(area.width()), double(area.height())});
    const QRect next = QRect(int(std::lround(inside.x)), int(std::lround(inside.y)), int(std::lround(inside.width)),
                             int(std::lround(inside.height)))
                           .marginsRemoved(margins);
    window->setGeometry(next);
    QTimer::singleShot(kSettleDelay, this, [this, generation, triesLeft] { settle(generation, triesLeft - 1); });
}

}  // namespace velvane::app
