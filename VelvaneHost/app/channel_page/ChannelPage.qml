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

    required property V.HostModel host
    readonly property V.HostChannelPageModel pm: page.host.channelPage
    readonly property int channel: page.pm.channel
    // A fixed wall-clock time (ms) for the bubbles and the listen dot; NaN follows the clock.
    property real fixedNowMs: NaN
    property bool reduceMotion: V.App.reduceMotion

    // Own state.
    property bool showSyncTools: false
    property bool toolsCopied: false

    signal showHowToJoin()

    // The page model's fill (red, green, blue, slate) and ink (white, dark green, muted).
    readonly property color ink: page.pm.ink === 0 ? "white" : page.pm.ink === 1 ? P.Palette.greenInk : P.Palette.mutedText

    function fillColour(fill: int): color {
        switch (fill) {
        case 0: return P.Palette.channelRed
        case 1: return P.Palette.channelGreen
        case 2: return P.Palette.channelBlue
        default: return P.Palette.slate
        }
    }

    implicitWidth: 720
    implicitHeight: 820
    color: page.fillColour(page.pm.fill)
    // The rings shown on the page take the new colour into account.
    onColorChanged: P.FocusRing.backdropChanged()

    function focusBackButton() { header.focusBackButton() }

    // The channel's controls, for the Crowd Queue's library folder, with the panels they open
    // (over the window).
    P.ChannelControls {
        id: folderControls
        host: page.host
    }
    P.ChannelFilePanels { controls: folderControls }

    V.ChannelBubbleLayer {
        objectName: "pageBubbleLayer"
        anchors.fill: parent
        bubbles: page.channel >= 0 ? page.host.channelBubbles[page.channel] : null
        untilMs: page.pm.bubblesUntilMs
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

        // The focused control stays in view.
        P.FocusScroller { flickable: scroll }

        ColumnLayout {
            id: content
            x: 32
            y: 32
            width: scroll.width - 64
            spacing: 12

            // 1. Header.
            V.ChannelPageHeader {
                id: header
                Layout.fillWidth: true
                host: page.host
                pm: page.pm
                ink: page.ink
                showSyncTools: page.showSyncTools
                toolsCopied: page.toolsCopied
                onShowHowToJoin: page.showHowToJoin()
                onSyncToolsWanted: (shown) => { page.showSyncTools = shown }
                onDiagnosticsCopied: page.toolsCopied = true
            }

            // 2. Monitor-blocked note.
            P.Caption {
                objectName: "channelBlockedNote"
                visible: text.length > 0
                Layout.fillWidth: true
                text: page.pm.blockedNote
                wrapMode: Text.Wrap
                maximumLineCount: 2
                color: page.ink
                opacity: 0.7
                font.pixelSize: P.Typo.caption2
                font.weight: Font.DemiBold
            }

            // 3. Attendance circles.
            P.ListenerCircles {
                objectName: "channelCircles"
                counts: page.pm.counts
                selectedChannel: page.channel
                monitoredChannel: page.pm.monitoredChannel
                clickable: true
                reduceMotion: page.reduceMotion
                fixedNowMs: page.fixedNowMs
                onChannelChosen: (chosen) => page.pm.showChannel(chosen)
            }

            // 4. Channel name.
            P.Heading {
                objectName: "channelName"
                Layout.fillWidth: true
                text: page.pm.channelName
                color: page.ink
                elide: Text.ElideNone
                font.pixelSize: 72
                font.weight: Font.Black
                font.letterSpacing: -2.4
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 36
                maximumLineCount: 1
            }

            // 5. Now-playing field.
            P.NowPlayingField {
                id: nowPlaying
                objectName: "channelNowPlaying"
                Layout.fillWidth: true
                sourceText: page.pm.caption
                ink: page.ink
                onSendRequested: (typed) => { nowPlaying.text = page.pm.sendCaption(typed) }
                onClearRequested: page.pm.clearCaption()
            }

            // 6. Level bars.
            P.LevelBars {
                id: levelBars
                objectName: "channelLevelBars"
                Layout.fillWidth: true
                implicitHeight: 64
                barCount: 24
                active: page.pm.barsActive
                color: Qt.rgba(page.ink.r, page.ink.g, page.ink.b, levelBars.active ? 0.85 : 0.35)
                spectrum: page.channel >= 0 ? page.host.spectra[page.channel] : undefined
                reduceMotion: page.reduceMotion
                Accessible.ignored: true
            }

            // 7. Status line.
            P.Caption {
                objectName: "channelStatusLine"
                visible: text.length > 0
                Layout.fillWidth: true
                text: page.pm.statusLine
                maximumLineCount: 1
                color: page.ink
                opacity: 0.7
                font.weight: Font.Bold
            }

            // 8. Listeners.
            P.ListenerGrid {
                objectName: "channelListeners"
                Layout.fillWidth: true
                model: page.pm.listeners
                containerName: page.pm.listenersName
                resyncEveryoneEnabled: page.pm.resyncEveryoneEnabled
                live: page.pm.streaming
                reduceMotion: page.reduceMotion
                maxListHeight: 176
                ink: page.ink
                onMuteToggled: (guestId) => page.pm.toggleMute(guestId)
                onResyncRequested: (guestId) => page.pm.resyncGuest(guestId)
                onKickRequested: (guestId) => page.pm.kickGuest(guestId)
                onResyncEveryoneRequested: page.pm.resyncEveryone()
            }

            // 9. Crowd reactions.
            V.ChannelCrowdStrip {
                Layout.fillWidth: true
                pm: page.pm
                ink: page.ink
            }

            // 10. Song requests.
            P.SongRequestPanel {
                objectName: "channelRequests"
                Layout.fillWidth: true
                accepting: page.pm.accepting
                model: page.pm.requests
                ink: page.ink
                onAcceptingToggled: (on) => page.pm.setAccepting(on)
                onClearAllRequested: page.pm.clearAllRequests()
                onApproveRequested: (requestId) => page.pm.approveRequest(requestId)
                onSkipRequested: (requestId) => page.pm.skipRequest(requestId)
            }

            // 11. Source box: the Crowd Queue, or the Sync Check line.
            V.ChannelSourceBox {
                Layout.fillWidth: true
                pm: page.pm
                folderControls: folderControls
                ink: page.ink
            }

            // 12. Start button (none while a DJ holds the channel).
            ColumnLayout {
                objectName: "channelStartSlot"
                Layout.fillWidth: true
                spacing: 10
                P.StartChannelButton {
                    objectName: "channelStartButton"
                    visible: !page.pm.djHolds
                    Layout.fillWidth: true
                    host: page.host
                    channel: Math.max(0, page.channel)
                    live: page.pm.streaming
                    detail: true
                    minHeight: 52
                    onShowHowToJoin: page.showHowToJoin()
                }
            }

            // 13. DJ lane.
            P.DJLane {
                objectName: "channelDJLane"
                ink: page.ink
                visible: page.pm.djHolds
                Layout.fillWidth: true
                djName: page.pm.djName
                channel: Math.max(0, page.channel)
                onTakeBackRequested: page.pm.takeBack()
                onKickRequested: page.pm.kickDJ()
            }

            // 14. Capture permission banner.
            V.HostScreenCapturePermissionBanner {
                objectName: "channelCaptureBanner"
                Layout.fillWidth: true
                missing: page.host.channelState.permissionMissing
                needsRelaunch: page.host.channelState.permissionNeedsRelaunch
                recordingAdvice: page.host.channelState.recordingAdvice
                textColour: page.pm.errorInk
            }

            // 15. Capture alert; 16. last error (each left out when it repeats the banner), in
            // the system orange and red made readable on the page's fill.
            P.BodyText {
                objectName: "channelCaptureAlert"
                visible: text.length > 0
                Layout.fillWidth: true
                text: page.host.statusTexts.captureAlertLine
                color: page.pm.alertInk
                font.pixelSize: P.Typo.callout
            }
            P.BodyText {
                objectName: "channelLastError"
                visible: text.length > 0
                Layout.fillWidth: true
                text: page.host.statusTexts.lastErrorLine
                color: page.pm.errorInk
                font.pixelSize: P.Typo.caption
            }
        }
    }
}
