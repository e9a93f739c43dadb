pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// CROWD REACTIONS · LAST 5 MIN: the window's totals and one tile per emoji in the hub's
// display order (at most eight, then "+N more"), each with its count and a bar per channel
// showing where the reactions came from; a thumbs-down tile is outlined in red. Tiles keep
// their identity by emoji: a tile that changes place moves (at once under reduced motion), a
// count that changes does not animate.
P.Card {
    id: card
    objectName: "crowdReactionsCard"

    required property V.HostDetailsRowModel details
    property bool reduceMotion: V.App.reduceMotion
    readonly property bool hasMore: card.details.moreReactions.length > 0
    // The model's count, current as soon as the model changes (the view's follows at its layout).
    readonly property int tileCount: card.details.reactionTiles.count

    implicitWidth: 600
    radius: 24
    padding: 20
    spacing: 12

    // The title is a heading here, not a card's dimmed caption.
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        P.Heading {
            objectName: "crowdReactionsTitle"
            text: "CROWD REACTIONS \u00B7 LAST 5 MIN"
            font.weight: Font.Black
        }
        Item { Layout.fillWidth: true }
        P.Caption {
            objectName: "crowdReactionsCounts"
            text: card.details.reactionCounts
            color: "white"
            opacity: 0.5
            font.weight: Font.Bold
        }
    }

    Item {
        id: tileRow
        // The tiles and the "+N more" tile share the row evenly.
        readonly property int slots: card.tileCount + (card.hasMore ? 1 : 0)
        readonly property real cellWidth: tileRow.slots > 0 ? (tileRow.width - 8 * (tileRow.slots - 1)) / tileRow.slots : tileRow.width
        Layout.fillWidth: true
        implicitHeight: card.tileCount > 0 ? 76 : Math.max(64, noReactions.implicitHeight)

        ListView {
            id: tiles
            objectName: "reactionTiles"
            width: card.hasMore ? tileRow.width - tileRow.cellWidth - tiles.spacing : tileRow.width
            height: tileRow.height
            visible: card.tileCount > 0
            orientation: ListView.Horizontal
            interactive: false
            spacing: 8
            model: card.details.reactionTiles

            readonly property Transition slide: Transition {
                NumberAnimation { properties: "x"; duration: 500; easing.type: Easing.OutCubic }
            }
            readonly property Transition fade: Transition {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 }
            }
            move: card.reduceMotion ? null : tiles.slide
            moveDisplaced: card.reduceMotion ? null : tiles.slide
            displaced: card.reduceMotion ? null : tiles.slide
            addDisplaced: card.reduceMotion ? null : tiles.slide
            removeDisplaced: card.reduceMotion ? null : tiles.slide
            add: card.reduceMotion ? null : tiles.fade

            delegate: Rectangle {
                id: tile
                required property string emoji
                required property string countText
                required property real redBar
                required property real greenBar
                required property real blueBar
                required property bool outlined
                objectName: "reactionTile_" + tile.emoji
                width: tileRow.cellWidth
                height: 76
                radius: 16
                color: P.Palette.panelRaised
                border.width: tile.outlined ? 2 : 0
                border.color: P.Palette.channelRed
                Accessible.role: Accessible.StaticText
                Accessible.name: tile.emoji + " " + tile.countText

                Column {
                    anchors.centerIn: parent
                    spacing: 4
                    P.BodyText {
                        objectName: "tileEmoji"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tile.emoji
                        wrapMode: Text.NoWrap
                        font.family: P.Typo.emojiFamily
                        font.pixelSize: P.Typo.title2
                    }
                    P.BodyText {
                        objectName: "tileCount"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tile.countText
                        wrapMode: Text.NoWrap
                        font.pixelSize: P.Typo.headline
                        font.weight: Font.Black
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        height: 4
                        spacing: 2
                        Rectangle { objectName: "redBar"; width: tile.redBar; height: 4; radius: 2; color: P.Palette.channelRed }
                        Rectangle { objectName: "greenBar"; width: tile.greenBar; height: 4; radius: 2; color: P.Palette.channelGreen }
                        Rectangle { objectName: "blueBar"; width: tile.blueBar; height: 4; radius: 2; color: P.Palette.channelBlue }
                    }
                }
            }
        }

        // "+N more": the last slot of the row, after the tiles.
        Rectangle {
            objectName: "moreReactionsTile"
            visible: card.hasMore && card.tileCount > 0
            x: tileRow.width - tileRow.cellWidth
            width: tileRow.cellWidth
            height: 64
            anchors.verticalCenter: parent.verticalCenter
            radius: 16
            color: P.Palette.panelRaised
            opacity: 0.6
            Accessible.role: Accessible.StaticText
            Accessible.name: moreText.text + " more"
            Column {
                anchors.centerIn: parent
                spacing: 2
                P.BodyText {
                    id: moreText
                    objectName: "moreReactionsText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: card.details.moreReactions
                    wrapMode: Text.NoWrap
                    font.pixelSize: P.Typo.title3
                    font.weight: Font.ExtraBold
                }
                P.BodyText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "more"
                    wrapMode: Text.NoWrap
                    font.pixelSize: P.Typo.caption2
                    font.weight: Font.Bold
                }
            }
        }

        P.BodyText {
            id: noReactions
            objectName: "noReactions"
            anchors.left: parent.left
            anchors.right: parent.right
            visible: card.tileCount === 0
            height: Math.max(64, implicitHeight)
            verticalAlignment: Text.AlignVCenter
            text: "No reactions yet \u2014 guests tap hearts, fire, skips\u2026"
            opacity: 0.45
            font.pixelSize: P.Typo.callout
        }
    }
}
