import QtQuick
import QtQuick.Layouts
import Velvane.Panels as P

// The foot of a channel a DJ holds: "Take back" (the host's own source comes back) and "Kick".
// The owner carries them out; a kick when no DJ holds the channel any more does nothing there.
RowLayout {
    id: lane
    objectName: "djLane"

    property string djName: ""
    property int channel: 0
    // The ink of what the lane sits on, for "Kick" on its faint fill.
    property color ink: "white"
    signal takeBackRequested()
    signal kickRequested()

    spacing: 8

    P.PlainButton {
        objectName: "takeBackButton"
        Layout.fillWidth: true
        Layout.minimumHeight: 40
        text: "Take back"
        fill: "black"
        radius: 14
        fontWeight: Font.Black
        onClicked: lane.takeBackRequested()
    }
    P.PlainButton {
        objectName: "kickButton"
        Layout.minimumHeight: 40
        text: "Kick"
        ink: lane.ink
        fill: Qt.rgba(0, 0, 0, 0.22)
        radius: 14
        fontWeight: Font.Black
        leftPadding: 12; rightPadding: 12
        onClicked: lane.kickRequested()
    }
}
