import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// "Party Superlatives": a dimmed layer over the whole host window with a dark card naming the
// party's winners from the guests' lobby statistics. "Done", Escape and a click on the
// backdrop dismiss it. The awards come finished from the host model's superlatives; colours
// are names mapped here to the palette.
Item {
    id: sheet
    objectName: "superlativesView"

    // The host model's superlatives (HostSuperlativesModel).
    property QtObject model: null

    signal dismissed()

    function focusFirstButton() {
        doneButton.forceActiveFocus(Qt.TabFocusReason)
    }

    function fillColour(name) {
        switch (name) {
        case "red": return P.Palette.channelRed
        case "green": return P.Palette.channelGreen
        case "blue": return P.Palette.channelBlue
        case "yellow": return P.Palette.yellow
        default: return "white"
        }
    }
    function inkColour(name) {
        switch (name) {
        case "greenInk": return P.Palette.greenInk
        case "yellowInk": return P.Palette.yellowInk
        default: return "white"
        }
    }

    // One award: the heading, the winner, the detail and the subtitle on the award's fill.
    component AwardCard: Rectangle {
        id: cardRoot
        property var award: ({})
        readonly property color ink: sheet.inkColour(cardRoot.award.ink)
        implicitHeight: lines.implicitHeight + 2 * 16
        radius: 18
        color: sheet.fillColour(cardRoot.award.fill)

        Column {
            id: lines
            x: 16
            y: 16
            width: cardRoot.width - 32
            spacing: 4
            Text {
                width: parent.width
                text: cardRoot.award.heading || ""
                textFormat: Text.PlainText
                color: cardRoot.ink
                opacity: 0.7
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                font.weight: Font.Black
                font.letterSpacing: 1.4
            }
            Text {
                objectName: "awardWinner"
                width: parent.width
                text: cardRoot.award.winner || ""
                textFormat: Text.PlainText
                color: cardRoot.ink
                maximumLineCount: 1
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.round(P.Typo.title2 * 0.7)
                font.family: P.Typo.family
                font.pixelSize: P.Typo.title2
                font.weight: Font.Black
            }
            Text {
                width: parent.width
                text: cardRoot.award.detail || ""
                textFormat: Text.PlainText
                color: cardRoot.ink
                wrapMode: Text.Wrap
                font.family: P.Typo.family
                font.pixelSize: P.Typo.headline
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: cardRoot.award.subtitle || ""
                textFormat: Text.PlainText
                color: cardRoot.ink
                opacity: 0.7
                wrapMode: Text.Wrap
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                font.weight: Font.DemiBold
            }
        }
    }

    Rectangle {
        objectName: "superlativesBackdrop"
        anchors.fill: parent
        color: "black"
        opacity: 0.55
        Accessible.role: Accessible.Button
        Accessible.name: "Close superlatives"

        MouseArea {
            anchors.fill: parent
            onClicked: (mouse) => {
                if (!card.contains(mapToItem(card, mouse.x, mouse.y))) sheet.dismissed()
            }
        }
    }

    Rectangle {
        id: card
        objectName: "superlativesCard"
        anchors.centerIn: parent
        width: Math.min(860, sheet.width - 40)
        height: Math.min(720, sheet.height - 40, header.implicitHeight + 16 + body.implicitHeight + 2 * 28)
        radius: 28
        color: P.Palette.panel

        RowLayout {
            id: header
            x: 28
            y: 28
            width: card.width - 56
            spacing: 12

            Column {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "superlativesTitle"
                    text: sheet.model ? sheet.model.title : ""
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: P.Typo.family
                    font.pixelSize: 34
                    font.weight: Font.Black
                    font.letterSpacing: -1
                }
                Text {
                    objectName: "superlativesSubtitle"
                    text: sheet.model ? sheet.model.subtitle : ""
                    textFormat: Text.PlainText
                    color: "white"
                    opacity: 0.6
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.callout
                    font.weight: Font.DemiBold
                }
            }
            V.DashboardButton {
                id: doneButton
                objectName: "superlativesDoneButton"
                Layout.alignment: Qt.AlignTop
                text: "Done"
                fill: "white"
                ink: "black"
                fontSize: P.Typo.headline
                leftPadding: 14; rightPadding: 14; topPadding: 8; bottomPadding: 8
                onClicked: sheet.dismissed()
            }
        }

        Flickable {
            id: scroller
            objectName: "superlativesScroll"
            x: 28
            y: header.y + header.height + 16
            width: card.width - 56
            height: card.height - y - 28
            contentWidth: width
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: body
                width: scroller.width
                spacing: 12

                Text {
                    objectName: "superlativesWaiting"
                    visible: sheet.model ? sheet.model.isEmpty : true
                    Layout.topMargin: 24
                    Layout.bottomMargin: 24
                    text: sheet.model ? sheet.model.waitingText : ""
                    textFormat: Text.PlainText
                    color: "white"
                    opacity: 0.55
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.title3
                    font.weight: Font.DemiBold
                }

                AwardCard {
                    objectName: "lobbyLegendCard"
                    Layout.fillWidth: true
                    visible: sheet.model !== null && !sheet.model.isEmpty && sheet.model.lobbyLegend.winner !== undefined
                    award: sheet.model ? sheet.model.lobbyLegend : ({})
                }

                Column {
                    objectName: "heroesSection"
                    Layout.fillWidth: true
                    visible: sheet.model !== null && !sheet.model.isEmpty && sheet.model.heroes.count > 0
                    spacing: 8
                    Text {
                        text: sheet.model ? sheet.model.heroesHeading : ""
                        textFormat: Text.PlainText
                        color: "white"
                        opacity: 0.5
                        font.family: P.Typo.family
                        font.pixelSize: P.Typo.caption
                        font.weight: Font.Black
                        font.letterSpacing: 1.6
                    }
                    // Adaptive columns at least 180 wide, 10 apart.
                    Grid {
                        id: heroGrid
                        objectName: "heroGrid"
                        readonly property int cellColumns: Math.max(1, Math.floor((body.width + 10) / (180 + 10)))
                        columns: cellColumns
                        columnSpacing: 10
                        rowSpacing: 10
                        Repeater {
                            model: sheet.model ? sheet.model.heroes : null
                            delegate: Rectangle {
                                id: hero
                                required property int index
                                required property string heading
                                required property string winner
                                required property string score
                                required property string fill
                                required property string ink
                                objectName: "heroCard" + index
                                width: (body.width - 10 * (heroGrid.cellColumns - 1)) / heroGrid.cellColumns
                                height: heroLines.implicitHeight + 2 * 14
                                radius: 16
                                color: sheet.fillColour(fill)
                                Column {
                                    id: heroLines
                                    x: 14
                                    y: 14
                                    width: hero.width - 28
                                    spacing: 4
                                    Text {
                                        objectName: "heroHeading"
                                        text: hero.heading
                                        textFormat: Text.PlainText
                                        color: sheet.inkColour(hero.ink)
                                        opacity: 0.6
                                        font.family: P.Typo.family
                                        font.pixelSize: P.Typo.caption
                                        font.weight: Font.Black
                                    }
                                    Text {
                                        objectName: "heroWinner"
                                        width: parent.width
                                        text: hero.winner
                                        textFormat: Text.PlainText
                                        color: sheet.inkColour(hero.ink)
                                        maximumLineCount: 1
                                        elide: Text.ElideRight
                                        fontSizeMode: Text.HorizontalFit
                                        minimumPixelSize: Math.round(P.Typo.title3 * 0.7)
                                        font.family: P.Typo.family
                                        font.pixelSize: P.Typo.title3
                                        font.weight: Font.Black
                                    }
                                    Text {
                                        text: hero.score
                                        textFormat: Text.PlainText
                                        color: sheet.inkColour(hero.ink)
                                        font.family: P.Typo.family
                                        font.pixelSize: P.Typo.headline
                                        font.weight: Font.Bold
                                    }
                                }
                            }
                        }
                    }
                }

                Repeater {
                    model: sheet.model && !sheet.model.isEmpty ? sheet.model.awardRows : []
                    delegate: RowLayout {
                        required property var modelData
                        required property int index
                        objectName: "awardRow" + index
                        Layout.fillWidth: true
                        spacing: 10
                        Repeater {
                            model: parent.modelData
                            delegate: AwardCard {
                                required property var modelData
                                objectName: "awardCard"
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                award: modelData
                            }
                        }
                    }
                }
            }
        }
    }

    Shortcut {
        objectName: "superlativesEscape"
        sequence: "Escape"
        enabled: sheet.visible && sheet.enabled
        onActivated: sheet.dismissed()
    }
}
