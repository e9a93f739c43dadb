#pragma once
// The focus rings of a scene rendered offscreen, measured as drawn: each focus stop under an
// item is given the keyboard's focus in turn and the window is grabbed without and with it.
// What the focus adds around the control is its ring; each of its pixels is compared with the
// pixel that lay there before (what lies behind the ring). GUI thread.

#include "app/helpers/scene_probes.h"
#include "panels/focus_rules.h"
#include "panels/link_panel_text.h"
#include "ui/helpers/offscreen_render.h"

#include <QColor>
#include <QList>
#include <QQuickItem>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace velvane::testing {

// The items under `root` that Tab stops at (shown, enabled, taking focus on Tab), in tree order.
inline QList<QQuickItem*> focusStops(QQuickItem* root) {
    QList<QQuickItem*> stops;
    if (!root || !root->isVisible()) return stops;
    if (root->isEnabled() && root->activeFocusOnTab()) stops.append(root);
    for (QQuickItem* child : root->childItems()) stops.append(focusStops(child));
    return stops;
}

// A focus ring as drawn: how many pixels the focus changed so that they stand out at least the
// ring's bound from what lay there before it came, and the most any changed pixel stands out.
struct DrawnRing {
    int pixels = 0;
    double best = 1;
};

// A ring 2 points wide around the smallest control (a 28-point knob) has over a hundred pixels;
// a field's caret has fewer than 40, and a fill that brightens on focus none at the bound.
inline constexpr int kRingPixels = 60;

inline panels::Rgb rgbOf(QRgb pixel) {
    const QColor c = QColor::fromRgb(pixel);
    return {c.redF(), c.greenF(), c.blueF()};
}

// Compares `before` and `after` (grabs of one window, without and with a control's focus):
// whatever the focus changed, wherever the ring is drawn (a field's goes round its plate).
inline DrawnRing drawnRing(const QImage& before, const QImage& after) {
    DrawnRing ring;
    const QRect box = after.rect().intersected(before.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb was = before.pixel(x, y);
            const QRgb now = after.pixel(x, y);
            if (std::abs(qRed(was) - qRed(now)) + std::abs(qGreen(was) - qGreen(now)) + std::abs(qBlue(was) - qBlue(now)) < 12) {
                continue;
            }
            const double contrast = panels::contrastRatio(rgbOf(now), rgbOf(was));
            ring.best = std::max(ring.best, contrast);
            if (contrast >= panels::kFocusRingContrast) ++ring.pixels;
        }
    }
    return ring;
}

// Takes the keyboard's focus away from every control: onto an empty item of the window's own.
inline void parkFocus(OffscreenScene& scene) {
    QQuickItem* content = scene.window->contentItem();
    auto* parking = content->findChild<QQuickItem*>(QStringLiteral("focusParking"), Qt::FindDirectChildrenOnly);
    if (!parking) {
        parking = new QQuickItem(content);
        parking->setObjectName(QStringLiteral("focusParking"));
    }
    parking->forceActiveFocus();
    settle();
}

// Gives each focus stop under `root` the keyboard's focus as Tab does and measures the ring it
// shows; each stop whose ring does not stand out from what lies behind it is named with what was
// measured ("red startButton: 0 px at 3:1, best 2.58").
inline QStringList weakFocusRings(OffscreenScene& scene, QQuickItem* root, const QString& label) {
    QStringList weak;
    for (QQuickItem* stop : focusStops(root)) {
        // Focused first: a page that scrolls to the control has scrolled in both grabs.
        stop->forceActiveFocus(Qt::TabFocusReason);
        settle();
        const QImage after = scene.window->grabWindow();
        parkFocus(scene);
        const QImage before = scene.window->grabWindow();
        const DrawnRing ring = drawnRing(before, after);
        if (ring.pixels < kRingPixels) {
            const QString name = stop->objectName().isEmpty() ? QString::fromLatin1(stop->metaObject()->className())
                                                               : stop->objectName();
            weak.append(QStringLiteral("%1 %2: %3 px at 3:1, best %4")
                            .arg(label, name)
                            .arg(ring.pixels)
                            .arg(ring.best, 0, 'f', 2));
        }
    }
    return weak;
}

}  // namespace velvane::testing
