#include "panels/focus_bridge.h"

#include "panels/focus_rules.h"
#include "panels/palette.h"

#include <QQuickWindow>

#include <vector>

namespace velvane::panels {

namespace {

Rgb rgbOf(const QColor& colour) { return {colour.redF(), colour.greenF(), colour.blueF()}; }

QColor colourOf(const Rgb& rgb) { return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue)); }

// What an item paints under its children: a Rectangle's colour, or a control's background
// Rectangle's; invalid when it paints nothing there.
QColor fillOf(const QQuickItem* item) {
    const QQuickItem* painter = item;
    if (!item->inherits("QQuickRectangle")) {
        painter = item->property("background").value<QQuickItem*>();
        if (!painter || !painter->isVisible() || !painter->inherits("QQuickRectangle")) return {};
    }
    return painter->property("color").value<QColor>();
}

}  // namespace

void FocusScroller::setFlickable(QQuickItem* flickable) {
    if (flickable_ == flickable) return;
    QObject::disconnect(windowWatch_);
    flickable_ = flickable;
    if (flickable_) windowWatch_ = connect(flickable_, &QQuickItem::windowChanged, this, &FocusScroller::watchWindow);
    watchWindow();
    emit flickableChanged();
}

void FocusScroller::watchWindow() {
    QObject::disconnect(focusWatch_);
    QQuickWindow* window = flickable_ ? flickable_->window() : nullptr;
    if (window) {
        focusWatch_ = connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusScroller::showFocusedItem);
    }
}

void FocusScroller::showFocusedItem() {
    if (!flickable_ || !flickable_->isVisible() || !flickable_->window()) return;
    QQuickItem* focused = flickable_->window()->activeFocusItem();
    auto* content = flickable_->property("contentItem").value<QQuickItem*>();
    if (!focused || !content || !content->isAncestorOf(focused)) return;

    const double contentY = flickable_->property("contentY").toDouble();
    const double originY = flickable_->property("originY").toDouble();
    const QRectF shown = focused->mapRectToItem(flickable_, QRectF(0, 0, focused->width(), focused->height()));
    const FocusScrollView view{contentY - originY, flickable_->height(),
                               flickable_->property("contentHeight").toDouble()};
    const FocusSpan span{contentY - originY + shown.top(), contentY - originY + shown.bottom()};
    const double wanted = contentYShowing(view, span) + originY;
    if (wanted != contentY) flickable_->setProperty("contentY", wanted);
}

QColor FocusRing::colourBehind(const QQuickItem* control) {
    // The translucent fills between the control and the first opaque one, nearest first.
    std::vector<QColor> layers;
    QColor base;
    for (const QQuickItem* item = control ? control->parentItem() : nullptr; item; item = item->parentItem()) {
        const QColor fill = fillOf(item);
        if (!fill.isValid() || fill.alpha() == 0) continue;
        if (fill.alpha() == 255) {
            base = fill;
            break;
        }
        layers.push_back(fill);
    }
    if (!base.isValid()) {
        const QQuickWindow* window = control ? control->window() : nullptr;
        base = window && window->color().alpha() == 255 ? window->color() : Palette::background();
    }
    Rgb behind = rgbOf(base);
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        behind = blendOver(rgbOf(*layer), layer->alphaF(), behind);
    }
    return colourOf(behind);
}

QColor FocusRing::colourFor(QQuickItem* control, bool shown) {
    if (!control || !shown) return Palette::yellow();
    return colourOf(focusRingColour(rgbOf(colourBehind(control))));
}

}  // namespace velvane::panels
