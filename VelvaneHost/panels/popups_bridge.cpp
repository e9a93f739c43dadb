#include "panels/popups_bridge.h"

#include <QList>
#include <QPointer>
#include <QQuickItem>

namespace velvane::panels {

namespace {

// The window's open popups, lowest first: the overlay's items are the open popups' own items
// (and their dimmers), each a child object of its popup.
QList<QPointer<QObject>> openPopups(QQuickWindow* window) {
    QList<QPointer<QObject>> popups;
    if (!window || !window->contentItem()) return popups;
    for (QQuickItem* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) continue;
        for (QQuickItem* item : layer->childItems()) {
            QObject* popup = item->parent();
            if (popup && popup->inherits("QQuickPopup") && popup->property("visible").toBool() &&
                !popups.contains(popup)) {
                popups.append(popup);
            }
        }
    }
    return popups;
}

}  // namespace

int Popups::openCount(QQuickWindow* window) { return static_cast<int>(openPopups(window).size()); }

void Popups::closeAll(QQuickWindow* window) {
    const QList<QPointer<QObject>> popups = openPopups(window);
    for (auto it = popups.rbegin(); it != popups.rend(); ++it) {
        if (*it) QMetaObject::invokeMethod(it->data(), "close");
    }
}

}  // namespace velvane::panels
