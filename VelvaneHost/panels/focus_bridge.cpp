#include "panels/focus_bridge.h"

#include "panels/focus_rules.h"
#include "panels/palette.h"

#include <QQuickWindow>

#include <algorithm>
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

// The siblings of `child` under `parent` that are drawn before it (lower z, or the same z and
// earlier), the nearest to it first.
std::vector<const QQuickItem*> drawnBelow(const QQuickItem* parent, const QQuickItem* child) {
    QList<QQuickItem*> order = parent->childItems();
    std::stable_sort(order.begin(), order.end(), [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    std::vector<const QQuickItem*> below;
    for (const QQuickItem* sibling : order) {
        if (sibling == child) break;
        below.push_back(sibling);
    }
    std::reverse(below.begin(), below.end());
    return below;
}

}  // namespace

FocusRing::Backdrop FocusRing::backdropOf(const QQuickItem* control) {
    // The ring lies up to a few points outside the control: a fill that paints behind it covers
    // that much.
    constexpr qreal kRingReach = 4;
    const QRectF ringBox = control ? control->mapRectToScene(QRectF(0, 0, control->width(), control->height()))
                                         .adjusted(-kRingReach, -kRingReach, kRingReach, kRingReach)
                                   : QRectF();
    const auto covers = [&](const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).contains(ringBox);
    };

    // The translucent fills between the control and the first opaque one, nearest first: at each
    // ancestor, what its children drawn below the way up paint there (a card drawn beside the
    // content it holds), then the ancestor's own fill.
    std::vector<QColor> layers;
    QColor base;
    double ringOpacity = 1;
    const auto take = [&](QColor fill, double opacity) {
        if (!fill.isValid()) return false;
        fill.setAlphaF(float(fill.alphaF() * opacity));
        if (fill.alpha() == 0) return false;
        if (fill.alpha() == 255) {
            base = fill;
            return true;
        }
        layers.push_back(fill);
        return false;
    };
    const QQuickItem* child = control;
    for (const QQuickItem* item = control ? control->parentItem() : nullptr; item && !base.isValid();
         child = item, item = item->parentItem()) {
        ringOpacity *= child->opacity();
        for (const QQuickItem* sibling : drawnBelow(item, child)) {
            if (!sibling->isVisible() || !covers(sibling)) continue;
            if (take(fillOf(sibling), sibling->opacity())) break;
        }
        if (!base.isValid()) take(fillOf(item), 1);
    }
    if (!base.isValid()) {
        const QQuickWindow* window = control ? control->window() : nullptr;
        base = window && window->color().alpha() == 255 ? window->color() : Palette::background();
    }
    Rgb behind = rgbOf(base);
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        behind = blendOver(rgbOf(*layer), layer->alphaF(), behind);
    }
    return {behind, ringOpacity};
}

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

void FocusRing::backdropChanged() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            ++revision_;
            emit revisionChanged();
        },
        Qt::QueuedConnection);
}

QColor FocusRing::colourBehind(const QQuickItem* control) { return colourOf(backdropOf(control).behind); }

QColor FocusRing::colourFor(QQuickItem* control, bool shown, int /*revision*/) {
    if (!control || !shown) return Palette::yellow();
    const Backdrop backdrop = backdropOf(control);
    return colourOf(focusRingColour(backdrop.behind, backdrop.ringOpacity));
}

}  // namespace velvane::panels
