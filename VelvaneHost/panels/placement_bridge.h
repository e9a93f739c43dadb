#pragma once
// The QML singleton `Placement`: where a popover opens so that it stays inside its window
// (popover_placement.h). GUI thread; stateless.
//
//     readonly property var place: P.Placement.popover(anchorInWindow, width, implicitHeight,
//                                                      Window.width, Window.height, true)

#include <QObject>
#include <QRectF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

class Placement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Placement(QObject* parent = nullptr) : QObject(parent) {}

    // {x, y, width, height, side} in the window's coordinates; side "above", "below" or "over".
    // The gap to the control and the margin along the window's edges are 8 each.
    Q_INVOKABLE [[nodiscard]] static QVariantMap popover(const QRectF& anchor, qreal width, qreal height,
                                                         qreal windowWidth, qreal windowHeight, bool preferAbove);
};

}  // namespace velvane::panels
