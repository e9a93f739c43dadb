import QtQuick
import Velvane.Panels as P

// One QR code of the join panel: the code on a white card, its caption under it. When the text
// cannot be encoded the card says "QR unavailable" instead; the caption stays.
Column {
    id: block

    property string text: ""
    property real side: 132
    property string accessibleName: ""
    property string caption: ""

    spacing: 8

    Rectangle {
        objectName: "qrFrame"
        anchors.horizontalCenter: parent.horizontalCenter
        width: block.side + 20
        height: block.side + 20
        radius: 18
        color: "white"
        Accessible.role: Accessible.Graphic
        Accessible.name: block.accessibleName

        P.QrCodeImage {
            id: code
            objectName: "qrCode"
            x: 10
            y: 10
            width: block.side
            height: block.side
            text: block.text
            visible: available
        }

        P.Caption {
            objectName: "qrUnavailable"
            anchors.centerIn: parent
            visible: !code.available
            text: P.PanelTexts.qrUnavailable
            color: "black"
            opacity: 0.5
            font.weight: Font.Bold
        }
    }

    P.Caption {
        objectName: "qrCaption"
        anchors.horizontalCenter: parent.horizontalCenter
        text: block.caption
        color: "white"
        opacity: 0.45
        font.pixelSize: P.Typo.caption2
        font.weight: Font.Bold
    }
}
