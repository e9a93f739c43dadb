#pragma once
// Probes of a scene rendered offscreen (ui/helpers/offscreen_render.h) for the screens tests:
// the pixels that carry a named item's look, its text, and the accessibility walk of its
// controls. GUI thread.

#include "ui/helpers/accessibility_walker.h"
#include "ui/helpers/offscreen_render.h"

#include <QColor>
#include <QCoreApplication>
#include <QList>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace velvane::testing {

// Lets a model take the turn's notices of what was just published, and the scene follow.
inline void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The screens' PNG files: <artifacts>/screens/<name>.png.
inline QString screenPath(const QString& artifacts, const QString& name) {
    return artifacts + QStringLiteral("/screens/") + name + QStringLiteral(".png");
}

// Renders a QML document whose root is an Item (at `size`, or its own size when empty), made
// with `properties` as its initial properties, and saves it at `pngPath`.
inline OffscreenScene renderSavedDocument(QQmlEngine& engine, const QString& document, const QString& pngPath,
                                          QSize size = QSize(), const QVariantMap& properties = {}) {
    OffscreenScene scene = renderSceneDocument(engine, document, size, properties);
    if (scene.ok()) {
        const QString error = writePng(scene.image, pngPath);
        if (!error.isEmpty()) scene.error = error;
    }
    return scene;
}

// Draws the scene again after a change, and saves it at `pngPath`.
inline void regrab(OffscreenScene& scene, const QString& pngPath) {
    settle();
    scene.image = scene.window->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (scene.image.isNull()) {
        scene.error = QStringLiteral("grabbing the window gave no image");
        return;
    }
    scene.error = writePng(scene.image, pngPath);
}

inline QString hex(QRgb pixel) { return QColor::fromRgb(pixel).name(QColor::HexRgb).toUpper(); }

// The pixel at the centre of the named item.
inline QRgb centreOf(const OffscreenScene& scene, const QString& name, QPoint* where = nullptr) {
    auto* item = findNamedItem(scene.item, name);
    if (!item) return 0;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPoint point = centre.toPoint();
    if (where) *where = point;
    return scene.image.pixel(point);
}

// The pixel a few points inside the named item's left edge, at its vertical middle (the fill,
// clear of any centred label).
inline QRgb fillOf(const OffscreenScene& scene, const QString& name) {
    auto* item = findNamedItem(scene.item, name);
    if (!item) return 0;
    return scene.image.pixel(item->mapToScene(QPointF(24, item->height() / 2)).toPoint());
}

// How many pixels of the named item's middle row are within `tolerance` of `colour`.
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

// How many pixels of the item's whole rectangle `match` (a QColor); -1 when the item is missing
// or hidden.
template <typename Match>
int countPixelsIn(const OffscreenScene& scene, QQuickItem* item, Match match) {
    if (!item || !item->isVisible()) return -1;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    int count = 0;
    for (int y = int(rect.top()); y < int(rect.bottom()); ++y) {
        for (int x = int(rect.left()); x < int(rect.right()); ++x) {
            if (scene.image.rect().contains(x, y) && match(QColor::fromRgb(scene.image.pixel(x, y)))) ++count;
        }
    }
    return count;
}

// How many pixels of the whole named item are within `tolerance` of `colour`; -1 when the item is
// missing or hidden.
inline int pixelsLikeIn(const OffscreenScene& scene, const QString& name, QColor colour, int tolerance = 40) {
    return countPixelsIn(scene, findNamedItem(scene.item, name), [&](const QColor& pixel) {
        return std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                   std::abs(pixel.blue() - colour.blue()) <=
               tolerance;
    });
}

// How many pixels of the item are drawn in a colour of their own: vivid (channels at least 80
// apart) and, on a tinted background, of another hue (at least 40 degrees away). A glyph in
// white, black, grey or an ink of the background's hue, smoothed edges included, has none; a
// colour emoji has many.
inline int ownColourPixelsIn(const OffscreenScene& scene, QQuickItem* item, QColor background = QColor()) {
    const bool tinted = background.isValid() && background.hsvSaturation() > 40;
    return countPixelsIn(scene, item, [&](const QColor& pixel) {
        const int high = std::max({pixel.red(), pixel.green(), pixel.blue()});
        const int low = std::min({pixel.red(), pixel.green(), pixel.blue()});
        if (high - low < 80) return false;
        if (!tinted) return true;
        const int apart = std::abs(pixel.hsvHue() - background.hsvHue());
        return std::min(apart, 360 - apart) >= 40;
    });
}

// Every visible item named `name` below root, in tree order.
inline QList<QQuickItem*> namedItems(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    if (!root || !root->isVisible()) return found;
    if (root->objectName() == name) found.append(root);
    for (QQuickItem* child : root->childItems()) found.append(namedItems(child, name));
    return found;
}

// Whether the named item exists and is visible.
inline bool shown(const OffscreenScene& scene, const QString& name) {
    auto* item = findNamedItem(scene.item, name);
    return item && item->isVisible();
}

// The pixel 8 points inside the named item's left edge, at its vertical middle: a card's fill
// beside its padding.
inline QRgb edgeOf(const OffscreenScene& scene, const QString& name) {
    auto* item = findNamedItem(scene.item, name);
    if (!item) return 0;
    return scene.image.pixel(item->mapToScene(QPointF(8, item->height() / 2)).toPoint());
}

// The text of the first item named `name` under `root` (a row, a card).
inline QString textOf(QQuickItem* root, const QString& name) {
    auto* item = root ? findNamedItem(root, name) : nullptr;
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}
inline QString textOf(const OffscreenScene& scene, const QString& name) { return textOf(scene.item, name); }

// Every control under root has a role and a name, and the names are these, in tree order.
inline void checkAccessibility(QQuickItem* root, const QStringList& expectedNames) {
    QVERIFY(root);
    const AccessibilityReport report = walkAccessibility(root);
    QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(QLatin1Char('\n'))));
    QStringList names;
    for (const AccessibleControl& control : report.controls) names.append(control.name);
    QVERIFY2(names == expectedNames,
             qPrintable(QStringLiteral("named controls: ") + names.join(QStringLiteral(" | "))));
}
inline void checkAccessibility(const OffscreenScene& scene, const QStringList& expectedNames) {
    checkAccessibility(scene.item, expectedNames);
}

// Every control under the scene has a role and a name, and these names are among them.
inline void checkNamedAmong(const OffscreenScene& scene, const QStringList& expected) {
    const AccessibilityReport report = walkAccessibility(scene.item);
    QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(QLatin1Char('\n'))));
    QStringList names;
    for (const AccessibleControl& control : report.controls) names.append(control.name);
    for (const QString& name : expected) {
        QVERIFY2(names.contains(name),
                 qPrintable(name + QStringLiteral(" not among: ") + names.join(QStringLiteral(" | "))));
    }
}

}  // namespace velvane::testing
