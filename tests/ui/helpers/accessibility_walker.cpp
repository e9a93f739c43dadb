#include "ui/helpers/accessibility_walker.h"

#include <QAccessible>
#include <QMetaEnum>
#include <QQuickItem>

namespace velvane::testing {
namespace {

bool inherits(const QObject* object, const char* className) { return object->inherits(className); }

// Roles a control may have; anything else on an interactive item is a missing role.
bool isControlRole(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::Link:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::MenuItem:
        case QAccessible::PageTab:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::List:  // a list taking the keys itself (arrows move through its rows)
        case QAccessible::ListItem:
        case QAccessible::Cell:
            return true;
        default:
            return false;
    }
}

QString roleName(QAccessible::Role role) {
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    const char* key = roles.valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(role);
}

QString segment(const QQuickItem* item) {
    return item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
}

// Whether QML marked the item `Accessible.ignored: true` (its attached object is its child).
bool markedIgnored(const QQuickItem* item) {
    for (const QObject* child : item->children()) {
        if (inherits(child, "QQuickAccessibleAttached")) return child->property("ignored").toBool();
    }
    return false;
}

void walk(QQuickItem* item, const QString& path, AccessibilityReport& report) {
    if (!item->isVisible()) return;
    const QString here = path.isEmpty() ? segment(item) : path + QLatin1Char('/') + segment(item);

    // A mouse area makes its parent clickable: the parent is the control.
    QQuickItem* control = nullptr;
    if (inherits(item, "QQuickMouseArea") && item->isEnabled()) {
        control = item->parentItem() ? item->parentItem() : item;
    } else if (inherits(item, "QQuickAbstractButton") || item->activeFocusOnTab()) {
        control = item;
    }
    // A mouse area inside a button or a Tab stop adds nothing: its parent is checked itself.
    if (control && markedIgnored(control)) control = nullptr;
    if (control && !(control != item && (inherits(control, "QQuickAbstractButton") || control->activeFocusOnTab()))) {
        const QString controlPath = control == item ? here : (path.isEmpty() ? segment(control) : path);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
        AccessibleControl found{controlPath, QStringLiteral("none"), QString()};
        if (iface) {
            found.role = roleName(iface->role());
            found.name = iface->text(QAccessible::Name).trimmed();
        }
        // A button publishes its text as its name once a screen reader turns accessibility
        // on, which the offscreen platform never does.
        if (found.name.isEmpty() && inherits(control, "QQuickAbstractButton")) {
            found.name = control->property("text").toString().trimmed();
        }
        report.controls.append(found);
        if (!iface || !isControlRole(iface->role())) {
            report.problems.append(controlPath + QStringLiteral(": no control role (") + found.role + QLatin1Char(')'));
        }
        if (found.name.isEmpty()) report.problems.append(controlPath + QStringLiteral(": no accessible name"));
    }
    for (QQuickItem* child : item->childItems()) walk(child, here, report);
}

}  // namespace

AccessibilityReport walkAccessibility(QQuickItem* root) {
    QAccessible::setActive(true);
    AccessibilityReport report;
    if (root) walk(root, QString(), report);
    return report;
}

}  // namespace velvane::testing
