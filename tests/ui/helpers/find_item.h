#pragma once
// The first item named `name` in the visual tree under `root`, depth first; null when none.
// Walks visual children because a Repeater's delegates are not QObject children of it.
// GUI thread.

#include <QQuickItem>
#include <QString>

namespace velvane::testing {

inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

}  // namespace velvane::testing
