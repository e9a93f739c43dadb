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

    // The channel's row (the delegate's model) and the host model.
    property var row: null
    property var host: null
    property real fixedNowMs: NaN
    readonly property int channelNumber: row ? row.channel : -1

    signal howToJoinRequested()

    readonly property var fills: [P.Palette.channelRed, P.Palette.channelGreen, P.Palette.channelBlue, P.Palette.slate]
    readonly property var inks: ["white", P.Palette.greenInk, P.Palette.mutedText]
    readonly property color fill: row ? fills[row.fill] : P.Palette.slate
    readonly property color ink: row ? inks[row.ink] : P.Palette.mutedText

    implicitWidth: 360
    implicitHeight: Math.max(360, content.implicitHeight + 44)

    Rectangle {
        objectName: "channelCard" + column.channelNumber
        anchors.fill: parent
        radius: 28
        color: column.fill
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
                Text {
                    id: statusLabel
                    objectName: "statusText" + column.channelNumber
                    anchors.centerIn: parent
                    text: column.row ? column.row.statusText : ""
                    textFormat: Text.PlainText
                    color: column.ink
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.caption
                    font.weight: Font.Bold
                }
            }

            // The channel's source menu (compact style).
            P.ChannelSourceMenu {
                objectName: "sourceMenu" + column.channelNumber
                host: column.host
                channel: Math.max(0, column.channelNumber)
                live: column.row ? column.row.isStreaming : false
                onShowHowToJoin: column.howToJoinRequested()
            }

            V.ChannelBadge {
                objectName: "muteBadge" + column.channelNumber
                visible: column.row ? column.row.muted : false
                glyph: "M"
                circle: "black"
                ink: "white"
                help: column.row ? column.row.muteHelp : ""
                accessibleName: column.row ? column.row.muteName : ""
            }
            V.ChannelBadge {
                objectName: "soloBadge" + column.channelNumber
                visible: column.row ? column.row.soloed : false
                glyph: "S"
                help: column.row ? column.row.soloHelp : ""
                accessibleName: column.row ? column.row.soloName : ""
            }
            V.ChannelBadge {
                objectName: "headphonesBadge" + column.channelNumber
                visible: column.row ? column.row.heard : false
                glyph: "H"
                iconGlyph: "\ue310"
                help: column.row ? column.row.heardHelp : ""
                accessibleName: column.row ? column.row.heardName : ""
            }

            Rectangle {
                id: skipBadge
                objectName: "skipBadge" + column.channelNumber
                visible: column.row ? column.row.skipText.length > 0 : false
                implicitWidth: skipLabel.implicitWidth + 16
                implicitHeight: skipLabel.implicitHeight + 12
                radius: height / 2
                color: P.Palette.yellow
                Accessible.role: Accessible.StaticText
                Accessible.name: column.row ? column.row.skipHelp : ""
                Text {
                    id: skipLabel
                    objectName: "skipText" + column.channelNumber
                    anchors.centerIn: parent
                    text: column.row ? column.row.skipText : ""
                    textFormat: Text.PlainText
                    color: P.Palette.yellowInk
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.caption
                    font.weight: Font.Black
                    Accessible.ignored: true
                }
                HoverHandler { id: skipHover }
                ToolTip.visible: skipHover.hovered
                ToolTip.text: column.row ? column.row.skipHelp : ""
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
                Accessible.name: column.row ? column.row.listenersName : ""
                Row {
                    id: listenerRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        readonly property bool useIcon: P.Typo.iconFamily.length > 0
                        text: useIcon ? "\ue7fd" : "\u25CF"
                        font.family: useIcon ? P.Typo.iconFamily : P.Typo.family
                        font.pixelSize: useIcon ? 12 : P.Typo.caption
                        color: column.ink
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "listenerCount" + column.channelNumber
                        text: column.row ? String(column.row.listeners) : ""
                        textFormat: Text.PlainText
                        color: column.ink
                        font.family: P.Typo.family
                        font.pixelSize: P.Typo.caption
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
            text: column.row ? column.row.openName : ""
            help: column.row ? column.row.openHelp : ""
            onClicked: if (column.host) column.host.setFocusedChannel(column.channelNumber)

            background: Rectangle {
                color: "transparent"
                radius: 12
                border.color: P.Palette.yellow
                border.width: 2
                visible: openButton.visualFocus
            }
            contentItem: ColumnLayout {
                spacing: 0
                Text {
                    objectName: "channelName" + column.channelNumber
                    Layout.fillWidth: true
                    Layout.topMargin: 18
                    text: column.row ? column.row.channelName : ""
                    textFormat: Text.PlainText
                    color: column.ink
                    font.family: P.Typo.family
                    font.pixelSize: 72
                    font.weight: Font.Black
                    font.letterSpacing: -2.4
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 36
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
                Text {
                    objectName: "sourceLine" + column.channelNumber
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: column.row ? column.row.sourceLine : ""
                    textFormat: Text.PlainText
                    color: column.ink
                    opacity: 0.7
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.caption
                    font.weight: Font.Bold
                    Accessible.ignored: true
                }
                // The channel's level bars: 24 bars, 48 high.
                P.LevelBars {
                    objectName: "levelBars" + column.channelNumber
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    implicitHeight: 48
                    color: column.row ? column.row.barsColor : "transparent"
                    active: column.row ? column.row.barsActive : false
                    spectrum: column.host && column.channelNumber >= 0 ? column.host.spectra[column.channelNumber] : undefined
                    reduceMotion: V.App.reduceMotion
                    Accessible.ignored: true
                }
                Text {
                    objectName: "waitingLine" + column.channelNumber
                    Layout.fillWidth: true
                    Layout.minimumHeight: 28
                    text: "Waiting for listeners\u2026"
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    color: column.ink
                    opacity: column.row ? column.row.waitingOpacity : 0
                    maximumLineCount: 1
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.caption
                    font.weight: Font.Bold
                    Accessible.ignored: true
                }
            }
        }

        Item { Layout.fillHeight: true; Layout.minimumHeight: 12 }

        // The DJ's lane while a DJ holds the channel, else the start button (at least 48 high).
        readonly property bool djHolds: column.row ? column.row.djHolds : false
        P.DJLane {
            objectName: "djLane" + column.channelNumber
            ink: column.ink
            visible: content.djHolds
            Layout.fillWidth: true
            djName: column.row ? column.row.djName : ""
            channel: Math.max(0, column.channelNumber)
            onTakeBackRequested: if (column.host) column.host.detailsRow.takeChannelBack(column.channelNumber)
            onKickRequested: if (column.host) column.host.detailsRow.kickDJ(column.channelNumber)
        }
        P.StartChannelButton {
            objectName: "startButton" + column.channelNumber
            visible: !content.djHolds
            Layout.fillWidth: true
            host: column.host
            channel: Math.max(0, column.channelNumber)
            live: column.row ? column.row.isStreaming : false
            onShowHowToJoin: column.howToJoinRequested()
        }
    }

    V.ChannelBubbleLayer {
        objectName: "bubbleLayer" + column.channelNumber
        anchors.fill: parent
        bubbles: column.host && column.channelNumber >= 0 ? column.host.channelBubbles[column.channelNumber] : null
        untilMs: column.row ? column.row.bubblesUntilMs : 0
        ring: column.fills[Math.max(0, Math.min(2, column.channelNumber))]
        fixedNowMs: column.fixedNowMs
    }
}
