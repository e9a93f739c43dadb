#pragma once
// Keyboard focus on the window's pages, for QML (rules in focus_rules.h). GUI thread.
//
// `FocusScroller` keeps the focused control of a scrolling page in view: each time the keyboard
// focus moves onto a control inside the Flickable's content, the page scrolls the least that
// shows it. Every scrolling page holds one:
//     Flickable { id: page; P.FocusScroller { flickable: page } ... }
//
// The singleton `FocusRing` gives a control's focus ring its colour: the colour that stands out
// on what lies behind the control, at the opacity the ring inherits from a dimmed control or
// section (the nearest opaque fill of its ancestors or of their children drawn below it that
// cover the ring, a card drawn beside the content it holds; a control's background counted as
// its fill, with the translucent fills between laid over it; else the window's colour). `shown`
// and `revision` only make a binding read it again whenever the ring appears and whenever a
// page or card that paints behind controls changes its colour (it calls backdropChanged()):
//     border.color: P.FocusRing.colourFor(control, control.visualFocus, P.FocusRing.revision)

#include "panels/link_panel_text.h"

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

    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged FINAL)

public:
    explicit FocusRing(QObject* parent = nullptr) : QObject(parent) {}

    [[nodiscard]] int revision() const { return revision_; }
    // A fill behind controls changes colour (a channel's card goes live, a page changes tone):
    // the rings shown take their colour again at the next turn, once every fill has its new
    // colour.
    Q_INVOKABLE void backdropChanged();

    // The ring's colour for `control` (the accent yellow when there is none).
    Q_INVOKABLE [[nodiscard]] static QColor colourFor(QQuickItem* control, bool shown = true, int revision = 0);
    // The colour behind `control`, as the ring sees it.
    [[nodiscard]] static QColor colourBehind(const QQuickItem* control);

private:
    // What the ring of `control` is drawn on, and the opacity it is drawn at: the product of the
    // opacities of the control and of its ancestors below the one whose fill (or child's fill)
    // is that colour.
    struct Backdrop {
        Rgb behind;
        double ringOpacity = 1;
    };
    [[nodiscard]] static Backdrop backdropOf(const QQuickItem* control);

    int revision_ = 0;

signals:
    void revisionChanged();
};

}  // namespace velvane::panels
