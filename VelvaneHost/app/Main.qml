import QtQuick
import QtQuick.Controls
import Velvane as V

// The application's one main window. Its content is the role view (the role chooser, the
// host window or the DJ page); the Settings window stands beside it in every role.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"

    width: 520
    height: 472
    visible: true
    title: "Velvane Host"
    color: V.Palette.background

    readonly property alias settingsWindow: settingsWindow

    // Opens the Settings window, or brings it to the front when it is already open.
    function openSettings() {
        settingsWindow.show()
        settingsWindow.raise()
        settingsWindow.requestActivate()
    }

    // Filled by the role view.
    Item {
        id: roleView
        objectName: "roleView"
        anchors.fill: parent
    }

    SettingsWindow {
        id: settingsWindow
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: mainWindow.openSettings()
    }

    Shortcut {
        sequence: StandardKey.Quit
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
}
