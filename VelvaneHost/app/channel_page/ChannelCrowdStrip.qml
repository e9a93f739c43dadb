pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The channel page's crowd reactions: a cell per emoji of the channel, in the display order,
// with its count. Absent, taking no room, while the channel has none.
RowLayout {
    id: strip
    objectName: "channelCrowdStrip"

    required property V.HostChannelPageModel pm
    required property color ink

    visible: strip.pm.reactionCells.length > 0
    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: "Crowd reactions"

    Repeater {
        model: strip.pm.reactionCells
        delegate: Rectangle {
            id: reactionCell
            // One of the model's reaction cells: a map { emoji, count }.
            required property var modelData
            objectName: "reactionCell"
            Layout.fillWidth: true
            Layout.minimumHeight: 44
            implicitHeight: cell.implicitHeight + 10
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.16)
            Accessible.role: Accessible.StaticText
            Accessible.name: reactionCell.modelData.emoji + " " + reactionCell.modelData.count
            Column {
                id: cell
                anchors.centerIn: parent
                spacing: 2
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: reactionCell.modelData.emoji
                    textFormat: Text.PlainText
                    font.family: P.Typo.emojiFamily
                    font.pixelSize: P.Typo.title3
                    Accessible.ignored: true
                }
                P.Caption {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: reactionCell.modelData.count
                    color: strip.ink
                    font.pixelSize: P.Typo.caption2
                    font.weight: Font.Black
                    Accessible.ignored: true
                }
            }
        }
    }
}
