/*
 * Centres a side window by handing sideWindowFrame whole frames, decorations included, and turning
 * the frame it returns back into a client position. The owner counts while it is visible;
 * otherwise the primary screen supplies the area to centre on. Everything here stays in Qt's
 * top-left coordinates, so nothing is flipped.
 */
#include "app/shell/side_window_placer.h"

#include "app/shell/window_sizer.h"
#include "app/shell/window_sizer_applier.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace velvane::app {
namespace {

FrameRect frameOf(const QRect& rect) {
    return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

}  // namespace

void SideWindowPlacer::place(QWindow* window, QWindow* owner) {
    if (!window) return;
    const bool hasOwner = owner && owner->isVisible();
    const QScreen* screen = hasOwner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    // A shown window knows its own decorations; one not mapped yet borrows the owner's.
    const QMargins margins = decorationMargins(window->isVisible() || !hasOwner ? *window : *owner);
    const QSize client = window->size();
    const FrameSize size{double(client.width() + margins.left() + margins.right()),
                         double(client.height() + margins.top() + margins.bottom())};
    const std::optional<FrameRect> ownerFrame =
        hasOwner ? std::optional<FrameRect>(frameOf(owner->frameGeometry())) : std::nullopt;
    const std::optional<FrameRect> visible =
        screen ? std::optional<FrameRect>(frameOf(screen->availableGeometry())) : std::nullopt;
    const FrameRect frame = sideWindowFrame(ownerFrame, size, visible);
    // QWindow::setPosition places the client area, not the frame: a frame at x = 100 with a left
    // border of 8 puts the client at 108.
    window->setPosition(int(std::lround(frame.x)) + margins.left(), int(std::lround(frame.y)) + margins.top());
}

}  // namespace velvane::app
