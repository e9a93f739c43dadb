#pragma once
// The QML singleton `SideWindows`: places a window opened beside the main one (Settings, About)
// before it is shown, centred on the main window and inside the available area of the main
// window's screen (sideWindowFrame, window_sizer.h). An unmapped window has no decorations yet,
// so the owner's are taken for it (one window manager draws both).
//
//     V.SideWindows.place(settingsWindow, mainWindow)
//
// GUI thread.

#include <QObject>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace velvane::app {

class SideWindowPlacer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SideWindows)
    QML_SINGLETON

public:
    explicit SideWindowPlacer(QObject* parent = nullptr) : QObject(parent) {}

    // owner: none or hidden centres the window on the primary screen's available area.
    Q_INVOKABLE static void place(QWindow* window, QWindow* owner);
};

}  // namespace velvane::app
