import QtQuick
import Velvane as V

// The Settings window: hidden until opened, fixed to the size of its tabbed content.
V.SideWindow {
    id: settingsWindow
    objectName: "settingsWindow"

    // The host model: the General and Audio tabs edit the host engine in every role.
    required property V.HostModel host
    readonly property int contentWidth: 540
    readonly property int contentHeight: 420

    width: contentWidth
    height: contentHeight
    minimumWidth: contentWidth
    maximumWidth: contentWidth
    minimumHeight: contentHeight
    maximumHeight: contentHeight
    title: "Settings"

    V.SettingsView {
        id: settingsView
        anchors.fill: parent
        host: settingsWindow.host
        focus: true
    }

    // Each showing loads the default party name (and prepares the host engine).
    onVisibleChanged: if (settingsWindow.visible) settingsView.load()
}
