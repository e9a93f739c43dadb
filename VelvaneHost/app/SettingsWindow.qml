import QtQuick
import QtQuick.Controls
import Velvane as V
import Velvane.Panels as P

// The Settings window: hidden until opened, fixed to the size of its tabbed content.
Window {
    id: settingsWindow
    objectName: "settingsWindow"

    readonly property int contentWidth: 540
    readonly property int contentHeight: 420

    width: contentWidth
    height: contentHeight
    minimumWidth: contentWidth
    maximumWidth: contentWidth
    minimumHeight: contentHeight
    maximumHeight: contentHeight
    visible: false
    title: "Settings"
    color: P.Palette.background

    // Filled by the settings view.
    Item {
        id: settingsView
        objectName: "settingsView"
        anchors.fill: parent
    }
}
