pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The booth's crowd reactions: a tile per emoji of the first eight of the display order with
// its total, and under it one column per channel (red, green, blue) of its first three
// reactions. Absent, taking no room, while the order is empty.
ColumnLayout {
    id: reactions
    objectName: "djReactions"

    required property V.DJPageModel dj
    required property color ink

    visible: reactions.dj.crowd.hasReactions
    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: "Crowd reactions"

    RowLayout {
        objectName: "djReactionTiles"
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: reactions.dj.reactionTiles
            delegate: Rectangle {
                id: tile
                required property string emoji
                required property double total
                objectName: "djReactionTile"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.minimumHeight: 44
                implicitHeight: tileColumn.implicitHeight + 12
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.14)
                Accessible.role: Accessible.StaticText
                Accessible.name: tile.emoji + " " + tile.total
                Column {
                    id: tileColumn
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        objectName: "djReactionTileEmoji"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tile.emoji
                        textFormat: Text.PlainText
                        font.family: P.Typo.emojiFamily
                        font.pixelSize: P.Typo.title3
                        Accessible.ignored: true
                    }
                    P.Caption {
                        objectName: "djReactionTotal"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: String(tile.total)
                        color: reactions.ink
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
                id: channelColumn
                required property int index
                objectName: "djReactionColumn" + channelColumn.index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 2
                Repeater {
                    model: reactions.dj.crowd.reactionColumns[channelColumn.index]
                    delegate: Row {
                        id: line
                        // One of the channel's reaction lines: a map { emoji, countText }.
                        required property var modelData
                        objectName: "djReactionLine"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: line.modelData.emoji + line.modelData.countText
                        Text {
                            objectName: "djReactionLineEmoji"
                            text: line.modelData.emoji
                            textFormat: Text.PlainText
                            color: reactions.ink
                            font.family: P.Typo.emojiFamily
                            font.pixelSize: P.Typo.caption2
                            Accessible.ignored: true
                        }
                        P.Caption {
                            text: line.modelData.countText
                            color: reactions.ink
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
