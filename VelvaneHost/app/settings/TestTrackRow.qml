import QtQuick
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// One test track in the Settings window: the drag handle, the name field, the path, "Missing
// file" when the file was gone at the last publication, and "Remove". The name field keeps
// what is typed while it has the focus (the engine trims what it stores, which would eat a
// blank between two words as it is typed) and renames on Return and when the focus leaves;
// it shows the stored name otherwise. Dragging the handle by whole rows, or Alt+Up / Alt+Down
// on it, moves the track once it is let go.
Item {
    id: row
    objectName: "testTrackRow" + row.index

    required property int index
    required property string trackId
    required property string name
    required property string path
    required property bool missing
    required property V.HostSettingsModel settings
    // The distance from one row's top to the next, and how many rows there are.
    property real rowPitch: height
    property int rowCount: 1

    // How far the handle has been dragged, while it is.
    property real dragOffset: 0

    function commitName() {
        if (nameField.text !== row.name) row.settings.renameTestTrack(row.trackId, nameField.text)
    }
    // The rows the track moves by, from where it stands; the move itself in list terms.
    function moveBy(steps: int) {
        const target = Math.max(0, Math.min(row.rowCount - 1, row.index + steps))
        if (target === row.index) return
        row.settings.moveTestTrack(row.index, target > row.index ? target + 1 : target)
    }

    z: dragOffset !== 0 ? 1 : 0
    transform: Translate { y: row.dragOffset }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: row.dragOffset !== 0 ? P.Palette.panelRaised : "transparent"
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 8

        P.BodyText {
            id: handle
            objectName: "testTrackHandle"
            text: "\u2261"
            wrapMode: Text.NoWrap
            color: handle.activeFocus ? P.Palette.yellow : P.Palette.mutedText
            font.pixelSize: P.Typo.title3
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Move " + row.name
            Accessible.description: "Drag, or Alt+Up and Alt+Down, to reorder"
            Keys.onPressed: (event) => {
                if (!(event.modifiers & Qt.AltModifier)) return
                if (event.key === Qt.Key_Up) { row.moveBy(-1); event.accepted = true }
                else if (event.key === Qt.Key_Down) { row.moveBy(1); event.accepted = true }
            }

            MouseArea {
                id: dragArea
                objectName: "testTrackDragArea"
                anchors.fill: parent
                anchors.margins: -6
                cursorShape: Qt.OpenHandCursor
                property real startY: 0
                onPressed: (mouse) => { dragArea.startY = dragArea.mapToItem(row.parent, mouse.x, mouse.y).y }
                onPositionChanged: (mouse) => {
                    if (dragArea.pressed)
                        row.dragOffset = dragArea.mapToItem(row.parent, mouse.x, mouse.y).y - dragArea.startY
                }
                onReleased: {
                    const steps = Math.round(row.dragOffset / row.rowPitch)
                    row.dragOffset = 0
                    row.moveBy(steps)
                }
                onCanceled: row.dragOffset = 0
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            V.SettingsField {
                id: nameField
                objectName: "testTrackNameField"
                Layout.fillWidth: true
                placeholderText: "Name"
                Component.onCompleted: nameField.text = row.name
                onAccepted: row.commitName()
                onActiveFocusChanged: {
                    if (nameField.activeFocus) return
                    row.commitName()
                    nameField.text = row.name
                }
            }
            P.Caption {
                objectName: "testTrackPath"
                Layout.fillWidth: true
                text: row.path
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
            }
            P.Caption {
                objectName: "testTrackMissing"
                visible: row.missing
                text: "\u26A0 Missing file"
                color: P.Palette.systemOrange
                font.weight: Font.DemiBold
            }
        }

        P.FormButton {
            objectName: "removeTestTrackButton"
            text: "Remove"
            accessibleName: "Remove " + row.name
            onClicked: row.settings.removeTestTrack(row.trackId)
        }
    }

    // A new stored name shows unless the field is being edited.
    onNameChanged: if (!nameField.activeFocus) nameField.text = row.name
}
