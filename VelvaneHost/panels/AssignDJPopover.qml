import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane.Panels as P

// The DJs that could take the channel, one row each; without any, how a DJ joins. The rows
// are read afresh whenever the host's DJs change while it is open.
Popup {
    id: root
    objectName: "assignDJPopover"
    required property var host
    required property int channel
    required property P.ChannelControls controls
    signal showHowToJoin()

    width: 300
    padding: 16
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    readonly property var choices: root.host && root.opened ? (root.host.controlsRevision, root.host.assignDJChoices(root.channel)) : []

    background: Rectangle { color: P.Palette.panel; radius: 16 }
    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Text {
                text: "Assign a DJ"
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: P.Typo.headline
                font.family: P.Typo.family
                font.weight: Font.Black
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            Button {
                objectName: "popoverCloseButton"
                Accessible.name: "Close"
                implicitWidth: 22; implicitHeight: 22
                contentItem: Text {
                    text: "\u2715"
                    textFormat: Text.PlainText
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: P.Typo.caption
                    font.family: P.Typo.family
                    font.bold: true
                }
                background: Rectangle { radius: 11; color: Qt.rgba(1, 1, 1, 0.12) }
                onClicked: root.close()
            }
        }
        Repeater {
            model: root.choices
            delegate: Button {
                required property var modelData
                objectName: "djRow"
                Layout.fillWidth: true
                implicitHeight: 36
                text: modelData.title
                Accessible.name: modelData.title
                leftPadding: 10; rightPadding: 10
                contentItem: Text {
                    text: parent.text
                    textFormat: Text.PlainText
                    color: "white"
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: P.Typo.body
                    font.family: P.Typo.family
                    font.weight: Font.Black
                }
                background: Rectangle { radius: 10; color: Qt.rgba(1, 1, 1, 0.1) }
                onClicked: {
                    root.controls.assignDJ(root.channel, modelData.id)
                    root.close()
                }
            }
        }
        P.AssignDJEmptyState {
            Layout.fillWidth: true
            visible: root.choices.length === 0
            onShowHowToJoin: {
                root.close()
                root.showHowToJoin()
            }
            onDismiss: root.close()
        }
    }
}
