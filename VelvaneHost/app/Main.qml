import QtQuick
import QtQuick.Controls
import Velvane as V
import Velvane.Panels as P

// The application's one main window. Its content is the role view (the role chooser, the host
// window or the DJ page), sized per layout by the window sizer; the Settings and About windows
// stand beside it in every role. Nothing opens a second main window.
//
// Closing it, Quit and Ctrl+Q ask the app to quit: while a party is live the end card asks
// first and the window stays; otherwise the party's end runs and the application ends. When it
// ends (by any road) every window closes with this one, so no window-less process is left.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"

    // The role chooser's size below the menu bar; the sizer takes over once shown.
    width: 520
    height: 472 + appMenuBar.implicitHeight
    visible: true
    title: "Velvane Host"
    color: P.Palette.background

    readonly property alias settingsWindow: settingsWindow
    readonly property alias aboutWindow: aboutWindow
    readonly property alias roleView: roleView

    // Opens the Settings window, or brings it to the front when it is already open; it opens
    // centred on this window, inside the screen.
    function openSettings() { settingsWindow.present() }

    function showAbout() { aboutWindow.present() }

    menuBar: MenuBar {
        id: appMenuBar
        objectName: "menuBar"

        Menu {
            objectName: "appMenu"
            title: V.App.appName

            MenuItem {
                objectName: "aboutMenuItem"
                text: V.App.aboutMenuTitle
                onTriggered: V.App.showAbout()
            }
            MenuSeparator {}
            MenuItem {
                objectName: "settingsMenuItem"
                text: "Settings…"
                onTriggered: V.App.openSettings()
            }
            MenuSeparator {}
            MenuItem {
                objectName: "quitMenuItem"
                text: "Quit"
                onTriggered: V.App.requestQuit("Quit menu item")
            }
        }
    }

    V.RoleView {
        id: roleView
        anchors.fill: parent
        focus: true
    }

    V.WindowSizer {
        objectName: "windowSizer"
        window: mainWindow
        layout: V.App.layout
        topChrome: appMenuBar.height
    }

    onClosing: (close) => { close.accepted = V.App.requestQuit("window closed") }

    Connections {
        target: V.App
        function onSettingsRequested() { mainWindow.openSettings() }
        function onAboutRequested() { mainWindow.showAbout() }
        function onExiting() {
            settingsWindow.close()
            aboutWindow.close()
            mainWindow.visible = false
        }
    }

    SettingsWindow {
        id: settingsWindow
        owner: mainWindow
    }

    V.AboutWindow {
        id: aboutWindow
        owner: mainWindow
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: V.App.openSettings()
    }

    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: V.App.requestQuit("Ctrl+Q")
    }
}
