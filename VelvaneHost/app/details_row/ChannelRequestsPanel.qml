import QtQuick
import QtQuick.Layouts
import Velvane.Panels as P

// CHANNEL REQUESTS: one row per DJ holding a channel who asked for another ("Nova → RED"),
// with "Approve" (moves it, or asks to swap) and "Deny" (forgets the request; the DJ is not
// told).
Rectangle {
    id: panel
    objectName: "channelRequests"

    property var details: null

    implicitWidth: 600
    implicitHeight: column.implicitHeight + 32
    radius: 20
    color: P.Palette.panel

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 10

        Text {
            text: "CHANNEL REQUESTS"
            textFormat: Text.PlainText
            color: "white"
            opacity: 0.55
            font.family: P.Typo.family
            font.pixelSize: P.Typo.caption
            font.weight: Font.Black
            font.letterSpacing: 1.4
        }

        Repeater {
            model: panel.details ? panel.details.channelRequests : null
            delegate: RowLayout {
                id: request
                required property string djId
                required property string text
                required property int index
                objectName: "channelRequest" + index
                Layout.fillWidth: true
                spacing: 10

                Text {
                    objectName: "channelRequestText"
                    Layout.fillWidth: true
                    text: request.text
                    textFormat: Text.PlainText
                    color: "white"
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.headline
                    font.weight: Font.Black
                }
                Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
                P.PlainButton {
                    objectName: "channelRequestApprove"
                    text: "Approve"
                    fill: "white"
                    ink: "black"
                    fontWeight: Font.Black
                    leftPadding: 10; rightPadding: 10; topPadding: 6; bottomPadding: 6
                    onClicked: panel.details.approveChannelRequest(request.djId)
                }
                P.PlainButton {
                    objectName: "channelRequestDeny"
                    text: "Deny"
                    fill: Qt.rgba(1, 1, 1, 0.16)
                    fontWeight: Font.Black
                    leftPadding: 10; rightPadding: 10; topPadding: 6; bottomPadding: 6
                    onClicked: panel.details.dismissChannelRequest(request.djId)
                }
            }
        }
    }
}
