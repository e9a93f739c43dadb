import QtQuick
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// CROWD REACTIONS · LAST 5 MIN: the window's totals and one tile per emoji in the hub's
// display order (at most eight, then "+N more"), each with its count and a bar per channel
// showing where the reactions came from; a thumbs-down tile is outlined in red. Tiles keep
// their identity by emoji: a tile that changes place moves (at once under reduced motion), a
// count that changes does not animate.
Rectangle {
    id: card
    objectName: "crowdReactionsCard"

    property var details: null
    property bool reduceMotion: V.App.reduceMotion
    readonly property bool hasMore: details ? details.moreReactions.length > 0 : false
    // The model's count, current as soon as the model changes (the view's follows at its layout).
    readonly property int tileCount: details ? details.reactionTiles.count : 0

    implicitWidth: 600
    implicitHeight: column.implicitHeight + 40
    radius: 24
    color: P.Palette.panel

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: card.width - 40
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "crowdReactionsTitle"
                text: "CROWD REACTIONS \u00B7 LAST 5 MIN"
                textFormat: Text.PlainText
                color: "white"
                font.family: P.Typo.family
                font.pixelSize: P.Typo.headline
                font.weight: Font.Black
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "crowdReactionsCounts"
                text: card.details ? card.details.reactionCounts : ""
                textFormat: Text.PlainText
                color: "white"
                opacity: 0.5
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                font.weight: Font.Bold
            }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: card.tileCount > 0 ? 76 : Math.max(64, noReactions.implicitHeight)

            ListView {
                id: tiles
                objectName: "reactionTiles"
                readonly property int slots: card.tileCount + (card.hasMore ? 1 : 0)
                readonly property real cellWidth: slots > 0 ? (width - spacing * (slots - 1)) / slots : width
                anchors.fill: parent
                visible: card.tileCount > 0
                orientation: ListView.Horizontal
                interactive: false
                spacing: 8
                model: card.details ? card.details.reactionTiles : null

                readonly property Transition slide: Transition {
                    NumberAnimation { properties: "x"; duration: 500; easing.type: Easing.OutCubic }
                }
                readonly property Transition fade: Transition {
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 }
                }
                move: card.reduceMotion ? null : slide
                moveDisplaced: card.reduceMotion ? null : slide
                displaced: card.reduceMotion ? null : slide
                addDisplaced: card.reduceMotion ? null : slide
                removeDisplaced: card.reduceMotion ? null : slide
                add: card.reduceMotion ? null : fade

                delegate: Rectangle {
                    id: tile
                    required property string emoji
                    required property string countText
                    required property real redBar
                    required property real greenBar
                    required property real blueBar
                    required property bool outlined
                    objectName: "reactionTile_" + emoji
                    width: tiles.cellWidth
                    height: 76
                    radius: 16
                    color: P.Palette.panelRaised
                    border.width: outlined ? 2 : 0
                    border.color: P.Palette.channelRed
                    Accessible.role: Accessible.StaticText
                    Accessible.name: emoji + " " + countText

                    Column {
                        anchors.centerIn: parent
                        spacing: 4
                        Text {
                            objectName: "tileEmoji"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tile.emoji
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: P.Typo.emojiFamily
                            font.pixelSize: P.Typo.title2
                        }
                        Text {
                            objectName: "tileCount"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tile.countText
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: P.Typo.family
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

                footer: Item {
                    width: card.hasMore ? tiles.cellWidth + tiles.spacing : 0
                    height: 76
                    Rectangle {
                        objectName: "moreReactionsTile"
                        visible: card.hasMore
                        x: tiles.spacing
                        width: tiles.cellWidth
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
                            Text {
                                id: moreText
                                objectName: "moreReactionsText"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: card.details ? card.details.moreReactions : ""
                                textFormat: Text.PlainText
                                color: "white"
                                font.family: P.Typo.family
                                font.pixelSize: P.Typo.title3
                                font.weight: Font.ExtraBold
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: "more"
                                textFormat: Text.PlainText
                                color: "white"
                                font.family: P.Typo.family
                                font.pixelSize: P.Typo.caption2
                                font.weight: Font.Bold
                            }
                        }
                    }
                }
            }

            Text {
                id: noReactions
                objectName: "noReactions"
                anchors.left: parent.left
                anchors.right: parent.right
                visible: card.tileCount === 0
                height: Math.max(64, implicitHeight)
                verticalAlignment: Text.AlignVCenter
                text: "No reactions yet \u2014 guests tap hearts, fire, skips\u2026"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "white"
                opacity: 0.45
                font.family: P.Typo.family
                font.pixelSize: P.Typo.callout
            }
        }
    }
}
