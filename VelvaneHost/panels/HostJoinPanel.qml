import QtQuick
import Velvane.Panels as P

// How guests join tonight's party: the QR codes and the join code on one side, the party's
// name and the numbered steps on the other. Plain inputs; the panel keeps no state of its own.
// The setup screen shows it without a code or payload.
Rectangle {
    id: panel
    objectName: "hostJoinPanel"

    property string partyName: ""
    property string joinCode: ""
    property string joinPayload: ""

    implicitWidth: 520
    implicitHeight: 360
    radius: 24
    color: P.Palette.panel

    Text {
        objectName: "joinPanelName"
        anchors.centerIn: parent
        text: panel.partyName.length > 0 ? panel.partyName : "Tonight\u2019s party"
        textFormat: Text.PlainText
        color: "white"
        font.family: P.Typo.family
        font.pixelSize: P.Typo.title
        font.weight: Font.Black
    }
}
