import QtQuick
import Velvane.Panels as P

// How this side is linked to the party's network: a quality dot and the link text in a capsule,
// and, when the owner asks for it and the far side is on another subnet, a warning under it.
// Plain inputs; no state of its own.
Column {
    id: chip
    objectName: "networkStatusChip"

    property string linkText: ""
    // "good", "ok" or "weak".
    property string quality: "ok"
    property bool differentSubnet: false
    property bool warnSubnet: false

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: linkText

    Rectangle {
        id: capsule
        objectName: "networkChipCapsule"
        anchors.right: parent.right
        width: row.implicitWidth + 20
        height: row.implicitHeight + 10
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.18)

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6

            Rectangle {
                objectName: "networkQualityDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 3.5
                color: P.PanelTexts.qualityColour(chip.quality)
            }

            P.Caption {
                objectName: "networkLinkText"
                anchors.verticalCenter: parent.verticalCenter
                text: chip.linkText
                elide: Text.ElideNone
                maximumLineCount: 1
                color: "white"
                font.weight: Font.Bold
            }
        }
    }

    P.Caption {
        objectName: "networkSubnetWarning"
        anchors.right: parent.right
        width: Math.min(implicitWidth, Math.max(capsule.width, 240))
        visible: P.PanelTexts.showsSubnetWarning(chip.warnSubnet, chip.differentSubnet)
        text: P.PanelTexts.subnetWarning
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        maximumLineCount: 2
        horizontalAlignment: Text.AlignRight
        color: P.Palette.yellow
        font.pixelSize: P.Typo.caption2
        font.weight: Font.DemiBold
    }
}
