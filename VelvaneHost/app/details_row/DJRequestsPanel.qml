import QtQuick
import QtQuick.Layouts
import Velvane.Panels as P

// DJ REQUESTS: one row per DJ waiting for the host's word, with a button per channel that
// approves it there (disabled while another DJ holds that channel) and "Deny".
Rectangle {
    id: panel
    objectName: "djRequests"

    property var details: null
    readonly property var channelColours: [P.Palette.channelRed, P.Palette.channelGreen, P.Palette.channelBlue]
    readonly property var channelInks: ["white", P.Palette.greenInk, "white"]
    readonly property var channelNames: ["RED", "GREEN", "BLUE"]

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
            text: "DJ REQUESTS"
            textFormat: Text.PlainText
            color: "white"
            opacity: 0.55
            font.family: P.Typo.family
            font.pixelSize: P.Typo.caption
            font.weight: Font.Black
            font.letterSpacing: 1.4
        }

        Repeater {
            model: panel.details ? panel.details.djRequests : null
            delegate: RowLayout {
                id: request
                required property string djId
                required property string name
                required property var channelEnabled
                required property int index
                objectName: "djRequest" + index
                Layout.fillWidth: true
                spacing: 10

                Text {
                    objectName: "djRequestName"
                    Layout.fillWidth: true
                    text: request.name
                    textFormat: Text.PlainText
                    color: "white"
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.headline
                    font.weight: Font.Black
                }
                Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
                Repeater {
                    model: 3
                    delegate: P.PlainButton {
                        required property int index
                        objectName: "djChannelButton" + index
                        text: panel.channelNames[index]
                        enabled: request.channelEnabled[index] === true
                        fill: panel.channelColours[index]
                        ink: panel.channelInks[index]
                        fontWeight: Font.Black
                        leftPadding: 10; rightPadding: 10; topPadding: 6; bottomPadding: 6
                        onClicked: panel.details.approveDJ(request.djId, index)
                    }
                }
                P.PlainButton {
                    objectName: "djDenyButton"
                    text: "Deny"
                    fill: Qt.rgba(1, 1, 1, 0.16)
                    fontWeight: Font.Black
                    leftPadding: 10; rightPadding: 10; topPadding: 6; bottomPadding: 6
                    onClicked: panel.details.denyDJ(request.djId)
                }
            }
        }
    }
}
