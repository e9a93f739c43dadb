import QtQuick
import QtQuick.Layouts
import Velvane.Panels as P

// The booth's crowd reactions: a tile per emoji of the first eight of the display order with
// its total, and under it one column per channel (red, green, blue) of its first three
// reactions. Absent, taking no room, while the order is empty.
ColumnLayout {
    id: reactions
    objectName: "djReactions"

    property QtObject dj: null
    property color ink: "white"

    visible: dj ? dj.hasReactions : false
    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: "Crowd reactions"

    RowLayout {
        objectName: "djReactionTiles"
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: reactions.dj ? reactions.dj.reactionTiles : null
            delegate: Rectangle {
                required property string emoji
                required property var total
                objectName: "djReactionTile"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.minimumHeight: 44
                implicitHeight: tileColumn.implicitHeight + 12
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.14)
                Accessible.role: Accessible.StaticText
                Accessible.name: emoji + " " + total
                Column {
                    id: tileColumn
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        objectName: "djReactionTileEmoji"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: emoji
                        textFormat: Text.PlainText
                        font.family: P.Typo.emojiFamily
                        font.pixelSize: P.Typo.title3
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "djReactionTotal"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: String(total)
                        textFormat: Text.PlainText
                        color: reactions.ink
                        font.family: P.Typo.family
                        font.pixelSize: P.Typo.caption2
                        font.weight: Font.Black
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    RowLayout {
        objectName: "djReactionColumns"
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: 3
            delegate: ColumnLayout {
                required property int index
                objectName: "djReactionColumn" + index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 2
                Repeater {
                    model: reactions.dj ? reactions.dj.reactionColumns[index] : []
                    delegate: Row {
                        required property var modelData
                        objectName: "djReactionLine"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.emoji + modelData.countText
                        Text {
                            objectName: "djReactionLineEmoji"
                            text: parent.modelData.emoji
                            textFormat: Text.PlainText
                            color: reactions.ink
                            font.family: P.Typo.emojiFamily
                            font.pixelSize: P.Typo.caption2
                            Accessible.ignored: true
                        }
                        Text {
                            text: parent.modelData.countText
                            textFormat: Text.PlainText
                            color: reactions.ink
                            font.family: P.Typo.family
                            font.pixelSize: P.Typo.caption2
                            font.weight: Font.Bold
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
