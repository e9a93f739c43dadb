pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// WEAK CONNECTIONS: one row per guest whose link loses packets or drops audio (its shown name
// and channel), else "No packet loss or dropouts". The list builds only the rows in view and
// scrolls past eight, so a roster of thousands of weak guests keeps the card's height.
P.Card {
    id: card
    objectName: "weakConnectionsCard"

    required property V.HostDetailsRowModel details
    readonly property int rowHeight: 16
    readonly property int rowSpacing: 8
    readonly property int visibleRows: 8
    // The model's count, current as soon as the model changes (the view's follows at its layout).
    readonly property int weakCount: card.details.weakConnections.count

    implicitWidth: 280
    title: "WEAK CONNECTIONS"
    titleTracking: 1.4

    ListView {
        id: list
        objectName: "weakConnectionsList"
        readonly property int shownRows: Math.min(card.weakCount, card.visibleRows)
        Layout.fillWidth: true
        Layout.preferredHeight: list.shownRows * card.rowHeight + Math.max(0, list.shownRows - 1) * card.rowSpacing
        visible: card.weakCount > 0
        model: card.details.weakConnections
        spacing: card.rowSpacing
        clip: true
        interactive: card.weakCount > card.visibleRows
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        ScrollBar.vertical: ScrollBar { policy: list.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        delegate: RowLayout {
            id: weak
            required property string name
            required property string channelText
            required property int index
            objectName: "weakRow" + weak.index
            width: list.width
            height: card.rowHeight
            spacing: 8

            P.BodyText {
                objectName: "weakName"
                Layout.fillWidth: true
                text: weak.name
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                font.pixelSize: P.Typo.caption
                font.weight: Font.ExtraBold
            }
            Item { Layout.minimumWidth: 6; Layout.preferredWidth: 6 }
            P.Caption {
                objectName: "weakChannel"
                text: weak.channelText
                color: "white"
                opacity: 0.6
                font.pixelSize: P.Typo.caption2
                font.weight: Font.Bold
            }
        }
    }

    P.BodyText {
        objectName: "noWeakConnections"
        visible: card.weakCount === 0
        text: "No packet loss or dropouts"
        wrapMode: Text.NoWrap
        opacity: 0.45
        font.pixelSize: P.Typo.callout
        font.weight: Font.DemiBold
    }
}
