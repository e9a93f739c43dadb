pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane.Panels as P

// The DJs that could take the channel, one row each; without any, how a DJ joins. The rows
// are read afresh whenever the host's DJs change while it is open.
Popup {
    id: root
    objectName: "assignDJPopover"
    required property int channel
    required property P.ChannelControls controls
    signal showHowToJoin()

    padding: 16
    // Below the control that opened it (the popover's parent) when it fits, else above it,
    // else over it; always inside the window.
    property bool showing: false
    property rect anchorBox: Qt.rect(0, 0, 0, 0)
    readonly property real fullWidth: 300
    // A JS object {x, y, width, height, side} while shown, else null.
    readonly property var place: showing && parent
        ? P.Placement.popover(anchorBox, fullWidth, implicitHeight, parent.Window.width, parent.Window.height, false)
        : null
    width: parent ? Math.max(0, Math.min(fullWidth, parent.Window.width - 16)) : fullWidth
    x: place ? place.x - anchorBox.x : 0
    y: place ? place.y - anchorBox.y : 0
    height: place ? place.height : implicitHeight
    onAboutToShow: {
        const at = parent.mapToItem(null, 0, 0)
        anchorBox = Qt.rect(at.x, at.y, parent.width, parent.height)
        showing = true
    }
    onClosed: showing = false
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // A JS array of {id, title}, read afresh while open.
    readonly property var choices: root.opened && root.controls.revision >= 0 ? root.controls.assignDJChoices(root.channel) : []

    background: Rectangle { color: P.Palette.panel; radius: 16 }
    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            P.Heading {
                text: "Assign a DJ"
                elide: Text.ElideNone
                font.weight: Font.Black
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            P.PlainButton {
                objectName: "popoverCloseButton"
                accessibleName: "Close"
                implicitWidth: 22; implicitHeight: 22
                padding: 0
                radius: 11
                fill: Qt.rgba(1, 1, 1, 0.12)
                text: "\u2715"
                fontSize: P.Typo.caption
                onClicked: root.close()
            }
        }
        Repeater {
            model: root.choices
            delegate: P.PlainButton {
                // A JS object {id, title}.
                required property var modelData
                objectName: "djRow"
                Layout.fillWidth: true
                implicitHeight: 36
                text: modelData.title
                leftPadding: 10; rightPadding: 10
                radius: 10
                fill: Qt.rgba(1, 1, 1, 0.1)
                labelAlignment: Text.AlignLeft
                elide: Text.ElideRight
                fontSize: P.Typo.body
                fontWeight: Font.Black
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
