pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// CHANNEL REQUESTS: one row per DJ holding a channel who asked for another ("Nova → RED"),
// with "Approve" (moves it, or asks to swap) and "Deny" (forgets the request; the DJ is not
// told).
P.Card {
    id: panel
    objectName: "channelRequests"

    required property V.HostDetailsRowModel details

    implicitWidth: 600
    spacing: 10
    title: "CHANNEL REQUESTS"
    titleTracking: 1.4

    Repeater {
        model: panel.details.channelRequests
        delegate: RowLayout {
            id: request
            required property string djId
            required property string text
            required property int index
            objectName: "channelRequest" + request.index
            Layout.fillWidth: true
            spacing: 10

            P.BodyText {
                objectName: "channelRequestText"
                Layout.fillWidth: true
                text: request.text
                wrapMode: Text.NoWrap
                maximumLineCount: 1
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
                // Styled like the DJ request's "Deny": opaque grey, white level 0.16.
                fill: Qt.rgba(0.16, 0.16, 0.16, 1)
                fontWeight: Font.Black
                leftPadding: 10; rightPadding: 10; topPadding: 6; bottomPadding: 6
                onClicked: panel.details.dismissChannelRequest(request.djId)
            }
        }
    }
}
