#pragma once
// The focus rings of a scene rendered offscreen, measured as drawn: each focus stop under an
// item is given the keyboard's focus in turn, the window is grabbed, and the ring's pixels are
// compared with the pixels just outside it (what lies behind the ring). GUI thread.

#include "app/helpers/scene_probes.h"
#include "panels/focus_rules.h"
#include "panels/link_panel_text.h"
#include "ui/helpers/offscreen_render.h"

#include <QColor>
#include <QList>
#include <QQuickItem>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace velvane::testing {

// The items under `root` that Tab stops at (shown, enabled, taking focus on Tab), in tree order.
inline QList<QQuickItem*> focusStops(QQuickItem* root) {
    QList<QQuickItem*> stops;
    if (!root || !root->isVisible()) return stops;
    if (root->isEnabled() && root->activeFocusOnTab()) stops.append(root);
    for (QQuickItem* child : root->childItems()) stops.append(focusStops(child));
    return stops;
}

// The width of an item's border (a Rectangle's), 0 without one.
inline qreal borderWidth(const QQuickItem* item) {
    const auto* border = item ? item->property("border").value<QObject*>() : nullptr;
    return border && item->isVisible() ? border->property("width").toReal() : 0;
}

// The ring a focused control draws: its item named "focusRing", else the first that draws a
// border of its background, its handle (a slider's), itself and the two items above it (a
// field's plate); null when none shows.
inline QQuickItem* focusRingOf(QQuickItem* control) {
    if (auto* ring = findNamedItem(control, QStringLiteral("focusRing")); ring && ring->isVisible()) return ring;
    for (const char* part : {"background", "handle"}) {
        auto* item = control->property(part).value<QQuickItem*>();
        if (borderWidth(item) > 0) return item;
    }
    QQuickItem* item = control;
    for (int up = 0; item && up < 3; ++up, item = item->parentItem()) {
        if (borderWidth(item) > 0) return item;
    }
    return nullptr;
}

inline panels::Rgb rgbAt(const QImage& image, int x, int y) {
    const QColor c = QColor::fromRgb(image.pixel(std::clamp(x, 0, image.width() - 1), std::clamp(y, 0, image.height() - 1)));
    return {c.redF(), c.greenF(), c.blueF()};
}

// The least contrast of the ring's left and right edges at its middle row with the pixels a
// few points outside them; -1 when the control shows no ring.
inline double drawnRingContrast(const QImage& image, QQuickItem* control) {
    QQuickItem* ring = focusRingOf(control);
    if (!ring) return -1;
    const QRectF box = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    const int y = int(std::floor(box.center().y()));
    const auto edge = [&](int first, int outward) {
        // The 2-point border lies within three pixels of its edge whatever its fraction.
        const panels::Rgb behind = rgbAt(image, first + 3 * outward, y);
        double best = 1;
        for (int i = 0; i < 3; ++i) best = std::max(best, panels::contrastRatio(rgbAt(image, first - i * outward, y), behind));
        return best;
    };
    return std::min(edge(int(std::floor(box.left())), -1), edge(int(std::ceil(box.right())) - 1, 1));
}

// Gives each focus stop under `root` the keyboard's focus as Tab does, grabs the window and
// measures its ring; each stop whose ring is missing or stands out less than the focus ring's
// bound is named with what was measured ("label name: 2.58").
inline QStringList weakFocusRings(OffscreenScene& scene, QQuickItem* root, const QString& label) {
    QStringList weak;
    for (QQuickItem* stop : focusStops(root)) {
        stop->forceActiveFocus(Qt::TabFocusReason);
        settle();
        const QImage image = scene.window->grabWindow();
        const double contrast = drawnRingContrast(image, stop);
        if (contrast < panels::kFocusRingContrast) {
            const QString name = stop->objectName().isEmpty() ? QString::fromLatin1(stop->metaObject()->className())
                                                               : stop->objectName();
            weak.append(label + QLatin1Char(' ') + name + QStringLiteral(": ") +
                        (contrast < 0 ? QStringLiteral("no ring") : QString::number(contrast, 'f', 2)));
        }
    }
    return weak;
}

}  // namespace velvane::testing
