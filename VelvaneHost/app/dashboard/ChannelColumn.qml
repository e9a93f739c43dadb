import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// One channel of the live dashboard: a tall card in the channel's colour while it streams (the
// slate while it does not) with its on-air pill, source menu, headphone and skip badges and
// listener count; the big headline that opens the channel's own page; and at the bottom the
// DJ's lane or the channel's start button. The channel's reaction bubbles float over it all.
// Everything it shows is a role of the channel's row in HostModel.channelColumns.
Item {
    id: column
    objectName: "channelColumn" + channelNumber

    // The host model.
    required property V.HostModel host
    property real fixedNowMs: NaN

    // The roles of the channel's row in HostModel.channelColumns.
    required property int channel
    required property bool isStreaming
    required property int fill
    required property int ink
    required property string statusText
    required property string channelName
    required property string sourceLine
    required property bool djHolds
    required property string djName
    required property bool muted
    required property bool soloed
    required property bool heard
    required property string skipText
    required property string skipHelp
    required property int listeners
    required property string listenersName
    required property bool barsActive
    required property color barsColor
    required property real waitingOpacity
    required property real bubblesUntilMs
    required property string muteHelp
    required property string muteName
    required property string soloHelp
    required property string soloName
    required property string heardHelp
    required property string heardName
    required property string openHelp
    required property string openName

    readonly property int channelNumber: column.channel

    signal howToJoinRequested()

    readonly property list<color> fills: [P.Palette.channelRed, P.Palette.channelGreen, P.Palette.channelBlue, P.Palette.slate]
    readonly property list<color> inks: ["white", P.Palette.greenInk, P.Palette.mutedText]
    readonly property color fillColour: column.fills[column.fill]
    readonly property color inkColour: column.inks[column.ink]
    // The rings shown on the card take its new colour into account.
    onFillColourChanged: P.FocusRing.backdropChanged()

    implicitWidth: 360
    implicitHeight: Math.max(360, content.implicitHeight + 44)

    Rectangle {
        objectName: "channelCard" + column.channelNumber
        anchors.fill: parent
        radius: 28
        color: column.fillColour
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 22
        spacing: 0

        // The top row: on-air pill, source menu, badges, listeners.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Rectangle {
                objectName: "statusPill" + column.channelNumber
                implicitWidth: statusLabel.implicitWidth + 24
                implicitHeight: statusLabel.implicitHeight + 14
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.18)
                P.Caption {
                    id: statusLabel
                    objectName: "statusText" + column.channelNumber
                    anchors.centerIn: parent
                    text: column.statusText
                    color: column.inkColour
                    font.weight: Font.Bold
                }
            }

            // The channel's source menu (compact style).
            P.ChannelSourceMenu {
                objectName: "sourceMenu" + column.channelNumber
                host: column.host
                channel: Math.max(0, column.channelNumber)
                live: column.isStreaming
                onShowHowToJoin: column.howToJoinRequested()
            }

            V.ChannelBadge {
                objectName: "muteBadge" + column.channelNumber
                visible: column.muted
                glyph: "M"
                circle: "black"
                ink: "white"
                help: column.muteHelp
                accessibleName: column.muteName
            }
            V.ChannelBadge {
                objectName: "soloBadge" + column.channelNumber
                visible: column.soloed
                glyph: "S"
                help: column.soloHelp
                accessibleName: column.soloName
            }
            V.ChannelBadge {
                objectName: "headphonesBadge" + column.channelNumber
                visible: column.heard
                glyph: "H"
                iconGlyph: "\ue310"
                help: column.heardHelp
                accessibleName: column.heardName
            }

            Rectangle {
                id: skipBadge
                objectName: "skipBadge" + column.channelNumber
                visible: column.skipText.length > 0
                implicitWidth: skipLabel.implicitWidth + 16
                implicitHeight: skipLabel.implicitHeight + 12
                radius: height / 2
                color: P.Palette.yellow
                Accessible.role: Accessible.StaticText
                Accessible.name: column.skipHelp
                P.Caption {
                    id: skipLabel
                    objectName: "skipText" + column.channelNumber
                    anchors.centerIn: parent
                    text: column.skipText
                    color: P.Palette.yellowInk
                    font.weight: Font.Black
                    Accessible.ignored: true
                }
                HoverHandler { id: skipHover }
                ToolTip.visible: skipHover.hovered
                ToolTip.text: column.skipHelp
                ToolTip.delay: 600
            }

            Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }

            Rectangle {
                objectName: "listenerPill" + column.channelNumber
                implicitWidth: listenerRow.implicitWidth + 20
                implicitHeight: listenerRow.implicitHeight + 14
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.18)
                Accessible.role: Accessible.StaticText
                Accessible.name: column.listenersName
                Row {
                    id: listenerRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        id: listenerGlyph
                        readonly property bool useIcon: P.Typo.iconFamily.length > 0
                        text: listenerGlyph.useIcon ? "\ue7fd" : "\u25CF"
                        font.family: listenerGlyph.useIcon ? P.Typo.iconFamily : P.Typo.family
                        font.pixelSize: listenerGlyph.useIcon ? 12 : P.Typo.caption
                        color: column.inkColour
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true
                    }
                    P.Caption {
                        objectName: "listenerCount" + column.channelNumber
                        text: String(column.listeners)
                        color: column.inkColour
                        font.weight: Font.Bold
                        Accessible.ignored: true
                    }
                }
            }
        }

        // The headline: opens the channel's own page.
        V.DashboardButton {
            id: openButton
            objectName: "openChannel" + column.channelNumber
            Layout.fillWidth: true
            text: column.openName
            help: column.openHelp
            onClicked: column.host.setFocusedChannel(column.channelNumber)

            background: Rectangle {
                color: "transparent"
                radius: 12
                border.color: P.FocusRing.colourFor(openButton, openButton.visualFocus, P.FocusRing.revision)
                border.width: 2
                visible: openButton.visualFocus
            }
            contentItem: ColumnLayout {
                spacing: 0
                P.Heading {
                    objectName: "channelName" + column.channelNumber
                    Layout.fillWidth: true
                    Layout.topMargin: 18
                    text: column.channelName
                    color: column.inkColour
                    font.pixelSize: 72
                    font.weight: Font.Black
                    font.letterSpacing: -2.4
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 36
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
                P.Caption {
                    objectName: "sourceLine" + column.channelNumber
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: column.sourceLine
                    color: column.inkColour
                    opacity: 0.7
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.weight: Font.Bold
                    Accessible.ignored: true
                }
                // The channel's level bars: 24 bars, 48 high.
                P.LevelBars {
                    objectName: "levelBars" + column.channelNumber
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    implicitHeight: 48
                    color: column.barsColor
                    active: column.barsActive
                    spectrum: column.host.spectra[column.channelNumber]
                    reduceMotion: V.App.reduceMotion
                    Accessible.ignored: true
                }
                P.Caption {
                    objectName: "waitingLine" + column.channelNumber
                    Layout.fillWidth: true
                    Layout.minimumHeight: 28
                    text: "Waiting for listeners\u2026"
                    verticalAlignment: Text.AlignVCenter
                    color: column.inkColour
                    opacity: column.waitingOpacity
                    maximumLineCount: 1
                    font.weight: Font.Bold
                    Accessible.ignored: true
                }
            }
        }

        Item { Layout.fillHeight: true; Layout.minimumHeight: 12 }

        // The DJ's lane while a DJ holds the channel, else the start button (at least 48 high).
        P.DJLane {
            objectName: "djLane" + column.channelNumber
            ink: column.inkColour
            visible: column.djHolds
            Layout.fillWidth: true
            djName: column.djName
            channel: Math.max(0, column.channelNumber)
            onTakeBackRequested: column.host.detailsRow.takeChannelBack(column.channelNumber)
            onKickRequested: column.host.detailsRow.kickDJ(column.channelNumber)
        }
        P.StartChannelButton {
            objectName: "startButton" + column.channelNumber
            visible: !column.djHolds
            Layout.fillWidth: true
            host: column.host
            channel: Math.max(0, column.channelNumber)
            live: column.isStreaming
            onShowHowToJoin: column.howToJoinRequested()
        }
    }

    V.ChannelBubbleLayer {
        objectName: "bubbleLayer" + column.channelNumber
        anchors.fill: parent
        bubbles: column.host.channelBubbles[column.channelNumber]
        untilMs: column.bubblesUntilMs
        ring: column.fills[Math.max(0, Math.min(2, column.channelNumber))]
        fixedNowMs: column.fixedNowMs
    }
}
