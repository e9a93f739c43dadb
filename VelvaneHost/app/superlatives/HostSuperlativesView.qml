pragma ComponentBehavior: Bound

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

    required property V.HostSuperlativesModel model
    // The Lobby Legend's award, a JS object like every award of the model (heading, winner,
    // detail, subtitle and the names of its fill and ink); empty without one.
    readonly property var legend: sheet.model.lobbyLegend

    signal dismissed()

    function focusFirstButton() {
        doneButton.forceActiveFocus(Qt.TabFocusReason)
    }

    function fillColour(name: string): color {
        switch (name) {
        case "red": return P.Palette.channelRed
        case "green": return P.Palette.channelGreen
        case "blue": return P.Palette.channelBlue
        case "yellow": return P.Palette.yellow
        default: return "white"
        }
    }
    function inkColour(name: string): color {
        switch (name) {
        case "greenInk": return P.Palette.greenInk
        case "yellowInk": return P.Palette.yellowInk
        default: return "white"
        }
    }

    // One award: the heading, the winner, the detail and the subtitle on the award's fill.
    component AwardCard: Rectangle {
        id: cardRoot
        // The award's texts; its fill is the card's colour, its ink the texts'.
        property string heading: ""
        property string winner: ""
        property string detail: ""
        property string subtitle: ""
        property color ink: "white"
        implicitHeight: lines.implicitHeight + 2 * 16
        radius: 18

        Column {
            id: lines
            x: 16
            y: 16
            width: cardRoot.width - 32
            spacing: 4
            P.Caption {
                width: lines.width
                text: cardRoot.heading
                color: cardRoot.ink
                opacity: 0.7
                elide: Text.ElideNone
                font.weight: Font.Black
                font.letterSpacing: 1.4
            }
            P.Heading {
                objectName: "awardWinner"
                width: lines.width
                text: cardRoot.winner
                color: cardRoot.ink
                maximumLineCount: 1
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.round(P.Typo.title2 * 0.7)
                font.pixelSize: P.Typo.title2
                font.weight: Font.Black
            }
            P.BodyText {
                width: lines.width
                text: cardRoot.detail
                color: cardRoot.ink
                font.pixelSize: P.Typo.headline
                font.weight: Font.Bold
            }
            P.Caption {
                width: lines.width
                text: cardRoot.subtitle
                color: cardRoot.ink
                opacity: 0.7
                wrapMode: Text.Wrap
                elide: Text.ElideNone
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
            id: backdropArea
            anchors.fill: parent
            onClicked: (mouse) => {
                if (!card.contains(backdropArea.mapToItem(card, mouse.x, mouse.y))) sheet.dismissed()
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
                P.Heading {
                    objectName: "superlativesTitle"
                    text: sheet.model.title
                    elide: Text.ElideNone
                    font.pixelSize: 34
                    font.weight: Font.Black
                    font.letterSpacing: -1
                }
                P.BodyText {
                    objectName: "superlativesSubtitle"
                    text: sheet.model.subtitle
                    wrapMode: Text.NoWrap
                    elide: Text.ElideNone
                    opacity: 0.6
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

            // The focused control stays in view.
            P.FocusScroller { flickable: scroller }

            ColumnLayout {
                id: body
                width: scroller.width
                spacing: 12

                P.BodyText {
                    objectName: "superlativesWaiting"
                    visible: sheet.model.isEmpty
                    Layout.topMargin: 24
                    Layout.bottomMargin: 24
                    text: sheet.model.waitingText
                    wrapMode: Text.NoWrap
                    elide: Text.ElideNone
                    opacity: 0.55
                    font.pixelSize: P.Typo.title3
                    font.weight: Font.DemiBold
                }

                AwardCard {
                    objectName: "lobbyLegendCard"
                    Layout.fillWidth: true
                    visible: !sheet.model.isEmpty && sheet.legend.winner !== undefined
                    heading: sheet.legend.heading ?? ""
                    winner: sheet.legend.winner ?? ""
                    detail: sheet.legend.detail ?? ""
                    subtitle: sheet.legend.subtitle ?? ""
                    color: sheet.fillColour(sheet.legend.fill ?? "")
                    ink: sheet.inkColour(sheet.legend.ink ?? "")
                }

                Column {
                    objectName: "heroesSection"
                    Layout.fillWidth: true
                    visible: !sheet.model.isEmpty && sheet.model.heroes.count > 0
                    spacing: 8
                    P.Caption {
                        label: true
                        opacity: 0.5
                        text: sheet.model.heroesHeading
                        elide: Text.ElideNone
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
                            model: sheet.model.heroes
                            delegate: Rectangle {
                                id: hero
                                required property int index
                                required property string heading
                                required property string winner
                                required property string score
                                required property string fill
                                required property string ink
                                objectName: "heroCard" + hero.index
                                width: (body.width - 10 * (heroGrid.cellColumns - 1)) / heroGrid.cellColumns
                                height: heroLines.implicitHeight + 2 * 14
                                radius: 16
                                color: sheet.fillColour(hero.fill)
                                Column {
                                    id: heroLines
                                    x: 14
                                    y: 14
                                    width: hero.width - 28
                                    spacing: 4
                                    P.Caption {
                                        objectName: "heroHeading"
                                        text: hero.heading
                                        color: sheet.inkColour(hero.ink)
                                        opacity: 0.6
                                        elide: Text.ElideNone
                                        font.weight: Font.Black
                                    }
                                    P.Heading {
                                        objectName: "heroWinner"
                                        width: heroLines.width
                                        text: hero.winner
                                        color: sheet.inkColour(hero.ink)
                                        maximumLineCount: 1
                                        fontSizeMode: Text.HorizontalFit
                                        minimumPixelSize: Math.round(P.Typo.title3 * 0.7)
                                        font.pixelSize: P.Typo.title3
                                        font.weight: Font.Black
                                    }
                                    P.BodyText {
                                        text: hero.score
                                        wrapMode: Text.NoWrap
                                        color: sheet.inkColour(hero.ink)
                                        font.pixelSize: P.Typo.headline
                                        font.weight: Font.Bold
                                    }
                                }
                            }
                        }
                    }
                }

                Repeater {
                    model: sheet.model.isEmpty ? [] : sheet.model.awardRows
                    delegate: RowLayout {
                        id: awardRow
                        // A row's awards: a JS array of the model's award maps.
                        required property var modelData
                        required property int index
                        objectName: "awardRow" + awardRow.index
                        Layout.fillWidth: true
                        spacing: 10
                        Repeater {
                            model: awardRow.modelData
                            delegate: AwardCard {
                                id: award
                                // One award map: heading, winner, detail, subtitle, fill, ink.
                                required property var modelData
                                objectName: "awardCard"
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                heading: award.modelData.heading ?? ""
                                winner: award.modelData.winner ?? ""
                                detail: award.modelData.detail ?? ""
                                subtitle: award.modelData.subtitle ?? ""
                                color: sheet.fillColour(award.modelData.fill ?? "")
                                ink: sheet.inkColour(award.modelData.ink ?? "")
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
