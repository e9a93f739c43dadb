#pragma once
// Keyboard focus on the window's pages, for QML (rules in focus_rules.h). GUI thread.
//
// `FocusScroller` keeps the focused control of a scrolling page in view: each time the keyboard
// focus moves onto a control inside the Flickable's content, the page scrolls the least that
// shows it. Every scrolling page holds one:
//     Flickable { id: page; P.FocusScroller { flickable: page } ... }
//
// The singleton `FocusRing` gives a control's focus ring its colour: the colour that stands out
// on what lies behind the control (the nearest opaque fill of its ancestors, a control's
// background counted as its fill, with the translucent fills between laid over it; else the
// window's colour). `shown` only makes a binding read it again whenever the ring appears:
//     border.color: P.FocusRing.colourFor(control, control.visualFocus)

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

class FocusScroller : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged FINAL)

public:
    explicit FocusScroller(QObject* parent = nullptr) : QObject(parent) {}

    [[nodiscard]] QQuickItem* flickable() const { return flickable_; }
    void setFlickable(QQuickItem* flickable);

signals:
    void flickableChanged();

private:
    void watchWindow();
    void showFocusedItem();

    QPointer<QQuickItem> flickable_;
    QMetaObject::Connection windowWatch_;
    QMetaObject::Connection focusWatch_;
};

class FocusRing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit FocusRing(QObject* parent = nullptr) : QObject(parent) {}

    // The ring's colour for `control` (the accent yellow when there is none).
    Q_INVOKABLE [[nodiscard]] static QColor colourFor(QQuickItem* control, bool shown = true);
    // The colour behind `control`, as the ring sees it.
    [[nodiscard]] static QColor colourBehind(const QQuickItem* control);
};

}  // namespace velvane::panels
