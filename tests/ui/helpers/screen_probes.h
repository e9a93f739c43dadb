#pragma once
// Probes of a rendered scene for the screens tests: a pixel's colour as text, how many pixels
// across a named item are near a colour, and a named item's text. GUI thread.

#include "ui/helpers/offscreen_render.h"

#include <QColor>
#include <QQuickItem>
#include <QString>

#include <cstdlib>

namespace velvane::testing {

// "#RRGGBB".
inline QString hex(QRgb pixel) { return QColor::fromRgb(pixel).name(QColor::HexRgb).toUpper(); }

// How many pixels of the named item's middle row are within `tolerance` of `colour` (the sum
// of the three channels' differences); -1 when no item has the name.
inline int pixelsLike(const OffscreenScene& scene, const QString& name, QColor colour, int tolerance = 60) {
    auto* item = findNamedItem(scene.item, name);
    if (!item) return -1;
    const QPointF left = item->mapToScene(QPointF(0, item->height() / 2));
    int count = 0;
    for (int x = int(left.x()); x < int(left.x() + item->width()); ++x) {
        const QColor pixel = QColor::fromRgb(scene.image.pixel(x, int(left.y())));
        if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                std::abs(pixel.blue() - colour.blue()) <=
            tolerance) {
            ++count;
        }
    }
    return count;
}

// The named item's text property, or "<missing name>".
inline QString textOf(const OffscreenScene& scene, const QString& name) {
    auto* item = findNamedItem(scene.item, name);
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}

}  // namespace velvane::testing
