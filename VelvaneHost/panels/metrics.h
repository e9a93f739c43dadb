/*
 * Copies the figures of the layout namespace into members that QML reads as properties.
 */
#pragma once
// The QML singleton `Metrics`: the window's layout metrics (layout_metrics.h) for the views,
// e.g. `anchors.margins: P.Metrics.windowMargin`. GUI thread; constants only.

#include "panels/layout_metrics.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

// The properties are CONSTANT and have no notify signal, so a binding would not see a later
// change: the members must keep the values they get at construction.
class Metrics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(int windowMargin MEMBER windowMargin_ CONSTANT FINAL)
    Q_PROPERTY(int columnGap MEMBER columnGap_ CONSTANT FINAL)
    Q_PROPERTY(int joinPanelWidth MEMBER joinPanelWidth_ CONSTANT FINAL)
    Q_PROPERTY(int errorGap MEMBER errorGap_ CONSTANT FINAL)
    Q_PROPERTY(int startButtonGap MEMBER startButtonGap_ CONSTANT FINAL)
    Q_PROPERTY(int sectionSpacing MEMBER sectionSpacing_ CONSTANT FINAL)
    Q_PROPERTY(int listRowHeight MEMBER listRowHeight_ CONSTANT FINAL)
    Q_PROPERTY(int listRowSpacing MEMBER listRowSpacing_ CONSTANT FINAL)
    Q_PROPERTY(int listVisibleRows MEMBER listVisibleRows_ CONSTANT FINAL)
    Q_PROPERTY(int headerButtonSide MEMBER headerButtonSide_ CONSTANT FINAL)

public:
    // The default argument lets the QML engine construct the singleton, as the class has no static
    // create function.
    explicit Metrics(QObject* parent = nullptr) : QObject(parent) {}

private:
    // A new metric needs a member here and a Q_PROPERTY line naming it; without the property, QML
    // cannot see the member.
    int windowMargin_ = layout::windowMargin;
    int columnGap_ = layout::columnGap;
    int joinPanelWidth_ = layout::joinPanelWidth;
    int errorGap_ = layout::errorGap;
    int startButtonGap_ = layout::startButtonGap;
    int sectionSpacing_ = layout::sectionSpacing;
    int listRowHeight_ = layout::listRowHeight;
    int listRowSpacing_ = layout::listRowSpacing;
    int listVisibleRows_ = layout::listVisibleRows;
    int headerButtonSide_ = layout::headerButtonSide;
};

}  // namespace velvane::panels
