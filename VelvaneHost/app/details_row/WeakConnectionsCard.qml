import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane.Panels as P

// WEAK CONNECTIONS: one row per guest whose link loses packets or drops audio (its shown name
// and channel), else "No packet loss or dropouts". The list builds only the rows in view and
// scrolls past eight, so a roster of thousands of weak guests keeps the card's height.
Rectangle {
    id: card
    objectName: "weakConnectionsCard"

    property var details: null
    readonly property int rowHeight: 16
    readonly property int rowSpacing: 8
    readonly property int visibleRows: 8
    // The model's count, current as soon as the model changes (the view's follows at its layout).
    readonly property int weakCount: details ? details.weakConnections.count : 0

    implicitWidth: 280
    implicitHeight: column.implicitHeight + 32
    radius: 20
    color: P.Palette.panel

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 8

        Text {
            text: "WEAK CONNECTIONS"
            textFormat: Text.PlainText
            color: "white"
            opacity: 0.55
            font.family: P.Typo.family
            font.pixelSize: P.Typo.caption
            font.weight: Font.Black
            font.letterSpacing: 1.4
        }

        ListView {
            id: list
            objectName: "weakConnectionsList"
            readonly property int shownRows: Math.min(card.weakCount, card.visibleRows)
            Layout.fillWidth: true
            Layout.preferredHeight: shownRows * card.rowHeight + Math.max(0, shownRows - 1) * card.rowSpacing
            visible: card.weakCount > 0
            model: card.details ? card.details.weakConnections : null
            spacing: card.rowSpacing
            clip: true
            interactive: card.weakCount > card.visibleRows
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            ScrollBar.vertical: ScrollBar { policy: list.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            delegate: RowLayout {
                required property string guestId
                required property string name
                required property string channelText
                required property int index
                objectName: "weakRow" + index
                width: ListView.view ? ListView.view.width : 0
                height: card.rowHeight
                spacing: 8

                Text {
                    objectName: "weakName"
                    Layout.fillWidth: true
                    text: parent.name
                    textFormat: Text.PlainText
                    color: "white"
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.caption
                    font.weight: Font.ExtraBold
                }
                Item { Layout.minimumWidth: 6; Layout.preferredWidth: 6 }
                Text {
                    objectName: "weakChannel"
                    text: parent.channelText
                    textFormat: Text.PlainText
                    color: "white"
                    opacity: 0.6
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.caption2
                    font.weight: Font.Bold
                }
            }
        }

        Text {
            objectName: "noWeakConnections"
            visible: card.weakCount === 0
            text: "No packet loss or dropouts"
            textFormat: Text.PlainText
            color: "white"
            opacity: 0.45
            font.family: P.Typo.family
            font.pixelSize: P.Typo.callout
            font.weight: Font.DemiBold
        }
    }
}
