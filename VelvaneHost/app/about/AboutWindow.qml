import QtQuick
import Velvane as V

// The About window: hidden until the menu's About item shows it.
V.SideWindow {
    id: aboutWindow
    objectName: "aboutWindow"

    width: 320
    height: 240
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    title: V.App.aboutMenuTitle

    V.AboutPage {
        anchors.fill: parent
        focus: true
    }
}
