import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The host's page of one channel, in the channel's colour while it streams (the slate while it
// does not): the header with the way back, the live pill, the monitor and the sync tools; the
// circles that switch channels; the channel's name, caption and level bars; its listeners;
// the crowd's reactions and song requests; the Crowd Queue or the Sync Check line; the start
// button or the DJ's lane; and the capture banner and alerts. Everything drawn comes from the
// host model's channel page; each control calls one of its operations. The page's own state
// (the caption field, the sync-tools popover, "Copied") lives as long as the page: it survives
// a switch of channel by the circles and starts afresh each time the page is opened.
Rectangle {
    id: page
    objectName: "channelPage"

    property var host: V.App.hostModel
    readonly property var pm: host ? host.channelPage : null
    readonly property int channel: pm ? pm.channel : -1
    // A fixed wall-clock time (ms) for the bubbles and the listen dot; NaN follows the clock.
    property real fixedNowMs: NaN
    property bool reduceMotion: V.App.reduceMotion

    // Own state.
    property bool showSyncTools: false
    property bool toolsCopied: false

    signal showHowToJoin()

    readonly property var fills: [P.Palette.channelRed, P.Palette.channelGreen, P.Palette.channelBlue, P.Palette.slate]
    readonly property var inks: ["white", P.Palette.greenInk, P.Palette.mutedText]
    readonly property color ink: pm ? inks[pm.ink] : P.Palette.mutedText

    implicitWidth: 720
    implicitHeight: 820
    color: pm ? fills[pm.fill] : P.Palette.slate

    function focusBackButton() { backButton.forceActiveFocus() }

    onShowSyncToolsChanged: showSyncTools ? syncTools.open() : syncTools.close()

    V.ChannelBubbleLayer {
        objectName: "pageBubbleLayer"
        anchors.fill: parent
        bubbles: page.host && page.channel >= 0 ? page.host.channelBubbles[page.channel] : null
        untilMs: page.pm ? page.pm.bubblesUntilMs : 0
        ring: P.ListenerTexts.deepColour(Math.max(0, page.channel))
        reduceMotion: page.reduceMotion
        fixedNowMs: page.fixedNowMs
    }

    Flickable {
        id: scroll
        objectName: "channelPageScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 64
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; visible: scroll.contentHeight > scroll.height }

        ColumnLayout {
            id: content
            x: 32
            y: 32
            width: scroll.width - 64
            spacing: 12

            // 1. Header.
            ColumnLayout {
                id: header
                objectName: "channelHeader"
                Layout.fillWidth: true
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    P.GlyphButton {
                        id: backButton
                        objectName: "channelBackButton"
                        side: 32
                        glyph: "\ue5cb"
                        fallback: "\u2039"
                        help: "Party overview"
                        ink: page.ink
                        fill: Qt.rgba(0, 0, 0, 0.18)
                        onClicked: if (page.pm) page.pm.showOverview()
                    }

                    Text {
                        objectName: "channelPartyTitle"
                        Layout.fillWidth: true
                        text: page.pm ? page.pm.title : ""
                        textFormat: Text.PlainText
                        color: page.ink
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: P.Typo.family
                        font.pixelSize: P.Typo.title2
                        font.weight: Font.Black
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }

                    P.ChannelSourceMenu {
                        objectName: "channelLivePill"
                        host: page.host
                        channel: Math.max(0, page.channel)
                        live: page.pm ? page.pm.streaming : false
                        menuStyle: "livePill"
                        onShowHowToJoin: page.showHowToJoin()
                    }

                    V.ChannelMonitorButton {
                        objectName: "channelMonitorButton"
                        monitoring: page.pm ? page.pm.monitoringThis : false
                        dot: page.pm ? page.pm.monitorDot : -1
                        ink: page.ink
                        help: page.pm ? page.pm.monitorHelp : ""
                        accessibleName: page.pm ? page.pm.monitorName : ""
                        enabled: page.pm ? page.pm.monitorEnabled : false
                        onClicked: if (page.pm) page.pm.toggleMonitor()
                    }

                    P.MonitorMuteButton {
                        objectName: "channelMuteButton"
                        ink: page.ink
                        side: P.Metrics.headerButtonSide
                        glyphSize: P.Typo.body + 4
                        idleFill: Qt.rgba(0, 0, 0, 0.18)
                        channel: Math.max(0, page.channel)
                        active: page.pm ? page.pm.monitorMuted : false
                        accessibleHint: "Monitor only, guests unaffected"
                        onToggled: if (page.pm) page.pm.toggleMonitorMute()
                    }

                    P.MonitorSoloButton {
                        objectName: "channelSoloButton"
                        ink: page.ink
                        side: P.Metrics.headerButtonSide
                        glyphSize: P.Typo.body + 4
                        idleFill: Qt.rgba(0, 0, 0, 0.18)
                        channel: Math.max(0, page.channel)
                        active: page.pm ? page.pm.monitorSoloed : false
                        accessibleHint: "Monitor only, guests unaffected"
                        onToggled: if (page.pm) page.pm.toggleMonitorSolo()
                    }

                    P.NetworkStatusChip {
                        objectName: "channelNetworkChip"
                        linkText: page.host ? page.host.networkLinkText : ""
                        quality: page.host ? page.host.networkQuality : "ok"
                        differentSubnet: page.host ? page.host.differentSubnet : false
                        warnSubnet: false
                    }

                    P.SyncToolsButton {
                        objectName: "channelSyncTools"
                        warned: page.pm ? page.pm.syncWarning : false
                        onClicked: page.showSyncTools = true
                    }
                }

                // The sync tools, under the header, for this page's channel.
                Popup {
                    id: syncTools
                    objectName: "channelSyncToolsPopup"
                    y: header.height + 6
                    x: Math.max(0, header.width - width)
                    padding: 0
                    focus: true
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                    onClosed: page.showSyncTools = false
                    onOpened: toolsPanel.forceActiveFocus()
                    background: Item {}
                    contentItem: P.SyncToolsPanel {
                        id: toolsPanel
                        role: "host"
                        warned: page.pm ? page.pm.syncWarning : false
                        delayLine: page.pm ? page.pm.delayLine : ""
                        copied: page.toolsCopied
                        onActionChosen: (action) => {
                            if (page.pm) page.pm.performSyncTool(action)
                            if (action === "copyDiagnostics") page.toolsCopied = true
                        }
                        onDone: page.showSyncTools = false
                        onOpenSettingsRequested: {
                            page.showSyncTools = false
                            V.App.openSettings()
                        }
                    }
                }

                Text {
                    objectName: "channelDelayLine"
                    visible: page.pm ? page.pm.showsDelayLine : false
                    Layout.fillWidth: true
                    text: page.pm ? page.pm.delayLine : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    color: page.ink
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.caption
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            // 2. Monitor-blocked note.
            Text {
                objectName: "channelBlockedNote"
                visible: text.length > 0
                Layout.fillWidth: true
                text: page.pm ? page.pm.blockedNote : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                color: page.ink
                opacity: 0.7
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption2
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // 3. Attendance circles.
            P.ListenerCircles {
                objectName: "channelCircles"
                counts: page.pm ? page.pm.counts : [0, 0, 0]
                selectedChannel: page.channel
                monitoredChannel: page.pm ? page.pm.monitoredChannel : -1
                clickable: true
                reduceMotion: page.reduceMotion
                fixedNowMs: page.fixedNowMs
                onChannelChosen: (chosen) => { if (page.pm) page.pm.showChannel(chosen) }
            }

            // 4. Channel name.
            Text {
                objectName: "channelName"
                Layout.fillWidth: true
                text: page.pm ? page.pm.channelName : ""
                textFormat: Text.PlainText
                color: page.ink
                font.family: P.Typo.family
                font.pixelSize: 72
                font.weight: Font.Black
                font.letterSpacing: -2.4
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 36
                maximumLineCount: 1
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            // 5. Now-playing field.
            P.NowPlayingField {
                id: nowPlaying
                objectName: "channelNowPlaying"
                Layout.fillWidth: true
                sourceText: page.pm ? page.pm.caption : ""
                ink: page.ink
                onSendRequested: (typed) => { if (page.pm) nowPlaying.text = page.pm.sendCaption(typed) }
                onClearRequested: if (page.pm) page.pm.clearCaption()
            }

            // 6. Level bars.
            P.LevelBars {
                objectName: "channelLevelBars"
                Layout.fillWidth: true
                implicitHeight: 64
                barCount: 24
                active: page.pm ? page.pm.barsActive : false
                color: Qt.rgba(page.ink.r, page.ink.g, page.ink.b, active ? 0.85 : 0.35)
                spectrum: page.host && page.channel >= 0 ? page.host.spectra[page.channel] : undefined
                reduceMotion: page.reduceMotion
                Accessible.ignored: true
            }

            // 7. Status line.
            Text {
                objectName: "channelStatusLine"
                visible: text.length > 0
                Layout.fillWidth: true
                text: page.pm ? page.pm.statusLine : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: page.ink
                opacity: 0.7
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                font.weight: Font.Bold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // 8. Listeners.
            P.ListenerGrid {
                objectName: "channelListeners"
                Layout.fillWidth: true
                model: page.pm ? page.pm.listeners : null
                containerName: page.pm ? page.pm.listenersName : ""
                resyncEveryoneEnabled: page.pm ? page.pm.resyncEveryoneEnabled : false
                live: page.pm ? page.pm.streaming : false
                reduceMotion: page.reduceMotion
                maxListHeight: 176
                ink: page.ink
                onMuteToggled: (guestId) => { if (page.pm) page.pm.toggleMute(guestId) }
                onResyncRequested: (guestId) => { if (page.pm) page.pm.resyncGuest(guestId) }
                onKickRequested: (guestId) => { if (page.pm) page.pm.kickGuest(guestId) }
                onResyncEveryoneRequested: if (page.pm) page.pm.resyncEveryone()
            }

            // 9. Crowd reactions.
            RowLayout {
                objectName: "channelCrowdStrip"
                visible: page.pm ? page.pm.reactionCells.length > 0 : false
                Layout.fillWidth: true
                spacing: 8
                Accessible.role: Accessible.Grouping
                Accessible.name: "Crowd reactions"

                Repeater {
                    model: page.pm ? page.pm.reactionCells : []
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "reactionCell"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 44
                        implicitHeight: cell.implicitHeight + 10
                        radius: 12
                        color: Qt.rgba(0, 0, 0, 0.16)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.emoji + " " + modelData.count
                        Column {
                            id: cell
                            anchors.centerIn: parent
                            spacing: 2
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: modelData.emoji
                                textFormat: Text.PlainText
                                font.family: P.Typo.emojiFamily
                                font.pixelSize: P.Typo.title3
                                Accessible.ignored: true
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: modelData.count
                                textFormat: Text.PlainText
                                color: page.ink
                                font.family: P.Typo.family
                                font.pixelSize: P.Typo.caption2
                                font.weight: Font.Black
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }

            // 10. Song requests.
            P.SongRequestPanel {
                objectName: "channelRequests"
                Layout.fillWidth: true
                accepting: page.pm ? page.pm.accepting : false
                model: page.pm ? page.pm.requests : null
                ink: page.ink
                onAcceptingToggled: (on) => { if (page.pm) page.pm.setAccepting(on) }
                onClearAllRequested: if (page.pm) page.pm.clearAllRequests()
                onApproveRequested: (requestId) => { if (page.pm) page.pm.approveRequest(requestId) }
                onSkipRequested: (requestId) => { if (page.pm) page.pm.skipRequest(requestId) }
            }

            // 11. Source box: the Crowd Queue, or the Sync Check line.
            Rectangle {
                objectName: "crowdQueueBox"
                visible: page.pm ? page.pm.sourceBox === "crowdQueue" : false
                Layout.fillWidth: true
                implicitHeight: queueColumn.implicitHeight + 20
                radius: 14
                color: Qt.rgba(0, 0, 0, 0.12)
                Accessible.role: Accessible.Grouping
                Accessible.name: "Crowd Queue"

                P.ChannelControls {
                    id: folderControls
                    host: page.host
                }
                P.ChannelFilePanels { controls: folderControls }

                ColumnLayout {
                    id: queueColumn
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 8

                    P.PlainButton {
                        radius: 8
                        padding: 2
                        objectName: "crowdQueueLibrary"
                        Layout.maximumWidth: parent.width
                        text: page.pm ? page.pm.libraryLabel : ""
                        ink: page.ink
                        fontWeight: Font.Bold
                        onClicked: folderControls.chooseMusicFolder()
                    }

                    RowLayout {
                        objectName: "crowdQueueNowPlaying"
                        visible: page.pm ? page.pm.hasNowPlaying : false
                        Layout.fillWidth: true
                        spacing: 8
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "crowdQueueNowTitle"
                                Layout.fillWidth: true
                                text: page.pm ? page.pm.nowPlayingTitle : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: page.ink
                                font.family: P.Typo.family
                                font.pixelSize: P.Typo.headline
                                font.weight: Font.Black
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Text {
                                objectName: "crowdQueueNowLine"
                                Layout.fillWidth: true
                                text: page.pm ? page.pm.nowPlayingLine : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: page.ink
                                opacity: 0.75
                                font.family: P.Typo.family
                                font.pixelSize: P.Typo.caption
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                        P.PlainButton {
                            radius: 8
                            padding: 2
                            objectName: "crowdQueueSkip"
                            Layout.alignment: Qt.AlignTop
                            text: "Skip"
                            ink: page.ink
                            fontWeight: Font.Black
                            onClicked: if (page.pm) page.pm.skipNowPlaying()
                        }
                    }

                    // Every song up next, in play order; built lazily, so a long queue scrolls
                    // in its own list past the first ten.
                    ListView {
                        id: upNextList
                        objectName: "upNextList"
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(count, 10) * 36
                        visible: count > 0
                        clip: true
                        interactive: count > 10
                        boundsBehavior: Flickable.StopAtBounds
                        model: page.pm && page.pm.sourceBox === "crowdQueue" ? page.pm.upNext : null
                        ScrollBar.vertical: ScrollBar {
                            policy: ScrollBar.AlwaysOn
                            visible: upNextList.interactive
                        }
                        delegate: RowLayout {
                            id: upNextRow
                            required property string songId
                            required property string score
                            required property string title
                            required property string addedBy
                            objectName: "upNext_" + songId
                            width: upNextList.width - (upNextList.interactive ? 12 : 0)
                            height: 36
                            spacing: 8
                            Text {
                                objectName: "upNextScore"
                                Layout.preferredWidth: 22
                                text: upNextRow.score
                                textFormat: Text.PlainText
                                color: page.ink
                                font.family: P.Typo.family
                                font.pixelSize: P.Typo.caption
                                font.weight: Font.Black
                                Accessible.ignored: true
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Text {
                                    Layout.fillWidth: true
                                    text: upNextRow.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: page.ink
                                    font.family: P.Typo.family
                                    font.pixelSize: P.Typo.caption
                                    font.weight: Font.Bold
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: upNextRow.score + " " + text
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: upNextRow.addedBy
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: page.ink
                                    opacity: 0.7
                                    font.family: P.Typo.family
                                    font.pixelSize: P.Typo.caption2
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                            P.GlyphButton {
                                objectName: "upNextRemove"
                                side: 22
                                glyphSize: 14
                                glyph: "\ue5cd"
                                fallback: "\u00D7"
                                help: "Remove from queue"
                                ink: page.ink
                                onClicked: if (page.pm) page.pm.removeFromQueue(upNextRow.songId)
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "syncCheckLine"
                visible: page.pm ? page.pm.sourceBox === "syncCheck" : false
                Layout.fillWidth: true
                text: page.pm ? page.pm.syncCheckLine : ""
                textFormat: Text.PlainText
                color: page.ink
                opacity: 0.7
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // 12. Start button (none while a DJ holds the channel).
            ColumnLayout {
                objectName: "channelStartSlot"
                Layout.fillWidth: true
                spacing: 10
                P.StartChannelButton {
                    objectName: "channelStartButton"
                    visible: page.pm ? !page.pm.djHolds : true
                    Layout.fillWidth: true
                    host: page.host
                    channel: Math.max(0, page.channel)
                    live: page.pm ? page.pm.streaming : false
                    detail: true
                    minHeight: 52
                    onShowHowToJoin: page.showHowToJoin()
                }
            }

            // 13. DJ lane.
            P.DJLane {
                objectName: "channelDJLane"
                ink: page.ink
                visible: page.pm ? page.pm.djHolds : false
                Layout.fillWidth: true
                djName: page.pm ? page.pm.djName : ""
                channel: Math.max(0, page.channel)
                onTakeBackRequested: if (page.pm) page.pm.takeBack()
                onKickRequested: if (page.pm) page.pm.kickDJ()
            }

            // 14. Capture permission banner.
            V.HostScreenCapturePermissionBanner {
                objectName: "channelCaptureBanner"
                Layout.fillWidth: true
                missing: page.host ? page.host.permissionMissing : false
                needsRelaunch: page.host ? page.host.permissionNeedsRelaunch : false
                recordingAdvice: page.host ? page.host.recordingAdvice : ""
            }

            // 15. Capture alert; 16. last error (each left out when it repeats the banner).
            Text {
                objectName: "channelCaptureAlert"
                visible: text.length > 0
                Layout.fillWidth: true
                text: page.host ? page.host.captureAlertLine : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: P.Palette.systemOrange
                font.family: P.Typo.family
                font.pixelSize: P.Typo.callout
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "channelLastError"
                visible: text.length > 0
                Layout.fillWidth: true
                text: page.host ? page.host.lastErrorLine : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: P.Palette.systemRed
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
