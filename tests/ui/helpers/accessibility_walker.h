#pragma once
// Walks a Qt Quick item tree and lists every interactive item that a screen reader could not
// name: each control (a button, anything Tab reaches, a clickable area) must have an accessible
// role of a control and a non-empty name. Decoration (shapes, plain text, layout items) and
// items marked Accessible.ignored are skipped; a mouse area or handler counts for the item it
// makes clickable.
//
// GUI thread; turns accessibility on for the process (the controls only publish their names
// while it is on).

#include <QString>
#include <QStringList>

class QQuickItem;

namespace velvane::testing {

struct AccessibleControl {
    QString path;  // object names (or class names) from the root down
    QString role;  // the accessible role's name
    QString name;
};

struct AccessibilityReport {
    QList<AccessibleControl> controls;  // every interactive item found
    QStringList problems;               // one line per unnamed or role-less control
};

[[nodiscard]] AccessibilityReport walkAccessibility(QQuickItem* root);

}  // namespace velvane::testing
