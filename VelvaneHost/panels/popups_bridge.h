#pragma once
// The QML singleton `Popups`: the popups a window has open (its file panels, questions,
// popovers and menus all live in the window's overlay). GUI thread; stateless.
//
//     onVisibleChanged: if (!visible) P.Popups.closeAll(sideWindow)

#include <QObject>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

class Popups : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Popups(QObject* parent = nullptr) : QObject(parent) {}

    // How many popups of the window are shown (closing ones included).
    Q_INVOKABLE [[nodiscard]] static int openCount(QQuickWindow* window);
    // Closes every open popup of the window, each as Escape would.
    Q_INVOKABLE static void closeAll(QQuickWindow* window);
};

}  // namespace velvane::panels
