import QtQuick
import QtQuick.Layouts
import Velvane.Panels as P

// The DJ's lane of the channel page until the shared lane lands: "Take back" and "Kick".
RowLayout {
    id: lane
    property color ink: "white"
    signal takeBackRequested()
    signal kickRequested()
    spacing: 8

    P.PlainTextButton {
        objectName: "djTakeBack"
        Layout.fillWidth: true
        Layout.minimumHeight: 40
        text: "Take back"
        ink: "white"
        fill: "black"
        radius: 14
        fontWeight: Font.Black
        onClicked: lane.takeBackRequested()
    }
    P.PlainTextButton {
        objectName: "djKick"
        Layout.minimumHeight: 40
        leftPadding: 12
        rightPadding: 12
        text: "Kick"
        ink: lane.ink
        fill: Qt.rgba(0, 0, 0, 0.22)
        radius: 14
        fontWeight: Font.Black
        onClicked: lane.kickRequested()
    }
}
