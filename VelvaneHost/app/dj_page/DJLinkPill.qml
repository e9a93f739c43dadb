import QtQuick
import Velvane as V
import Velvane.Panels as P

// The booth's link pill: a dot in the link's colour and "<rtt> · <loss>" on a dark capsule,
// read as "Connection <rtt>, <loss>".
Rectangle {
    id: pill
    objectName: "djLinkPill"

    required property V.DJPageModel dj
    required property color ink

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 12
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.18)
    Accessible.role: Accessible.StaticText
    Accessible.name: pill.dj.link.linkAccessibleName

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Rectangle {
            objectName: "djLinkDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: pill.dj.link.linkDot === "green" ? P.Palette.channelGreen
                   : pill.dj.link.linkDot === "yellow" ? P.Palette.yellow : P.Palette.channelRed
        }
        P.Caption {
            objectName: "djLinkText"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.dj.link.linkPillText
            color: pill.ink
            font.weight: Font.Bold
            Accessible.ignored: true
        }
    }
}
