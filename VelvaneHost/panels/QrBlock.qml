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

        Text {
            objectName: "qrUnavailable"
            anchors.centerIn: parent
            visible: !code.available
            text: P.PanelTexts.qrUnavailable
            textFormat: Text.PlainText
            color: "black"
            opacity: 0.5
            font.family: P.Typo.family
            font.pixelSize: P.Typo.caption
            font.weight: Font.Bold
        }
    }

    Text {
        objectName: "qrCaption"
        anchors.horizontalCenter: parent.horizontalCenter
        text: block.caption
        textFormat: Text.PlainText
        color: "white"
        opacity: 0.45
        font.family: P.Typo.family
        font.pixelSize: P.Typo.caption2
        font.weight: Font.Bold
    }
}
