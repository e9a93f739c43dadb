import QtQuick
import Velvane as V

// The About window: hidden until the menu's About item shows it.
Window {
    id: aboutWindow
    objectName: "aboutWindow"

    width: 320
    height: 240
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    visible: false
    title: V.App.aboutMenuTitle
    color: V.Palette.background

    V.AboutPage {
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: aboutWindow.close()
    }
}
