import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The DJ booth, from the request until the DJ leaves: the crowd's reaction bubbles behind a
// scrolled column of fifteen sections (header with tools, chip and link pill; listener
// circles; channel label; now playing; level bars; gain; status; listener cards; crowd
// reactions; song requests; pause and channel menu; capture banner; capture alert; connection
// log; "Hand back channel"), the sync-tools popover and the hand-back confirmation bound to
// the engine's confirmLeave. Every control calls the DJ model; everything shown is its state.
Item {
    id: booth
    objectName: "djBooth"

    required property V.DJPageModel dj
    required property color ink
    // A fixed wall-clock time (ms) for the reaction bubbles; NaN follows the clock.
    property real fixedNowMs: NaN

    // The page's own state: the tools popover, and "Copied" once diagnostics were copied.
    property bool showSyncTools: false
    property bool toolsCopied: false

    readonly property bool live: booth.dj.role.phase === "live"
    readonly property bool paused: booth.dj.controls.sendPaused
    readonly property int channel: booth.dj.role.channel

    function focusFirst() { handBackButton.forceActiveFocus(Qt.TabFocusReason) }

    function runTool(action: string) {
        if (booth.dj.runSyncToolsAction(action)) booth.toolsCopied = true
    }

    V.ChannelBubbleLayer {
        objectName: "djBubbleLayer"
        anchors.fill: parent
        bubbles: booth.dj.bubbles
        untilMs: booth.dj.crowd.bubblesUntilMs
        ringByChannel: true
        fixedNowMs: booth.fixedNowMs
    }

    Flickable {
        id: scroll
        objectName: "djBoothScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 64
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // The focused control stays in view.
        P.FocusScroller { flickable: scroll }

        ColumnLayout {
            id: column
            x: 32
            y: 32
            width: scroll.width - 64
            spacing: 16

            // 1. header
            V.DJBoothHeader {
                Layout.fillWidth: true
                dj: booth.dj
                ink: booth.ink
                onSyncToolsRequested: booth.showSyncTools = true
            }

            // 2. listener circles
            P.ListenerCircles {
                objectName: "djListenerCircles"
                Layout.fillWidth: true
                counts: booth.dj.crowd.crowdCounts
                selectedChannel: booth.channel
                monitoredChannel: -1
                clickable: false
                reduceMotion: V.App.reduceMotion
            }

            // 3. channel label
            P.Heading {
                objectName: "djChannelLabel"
                Layout.fillWidth: true
                text: booth.dj.role.channelLabel
                elide: Text.ElideNone
                color: booth.ink
                maximumLineCount: 1
                font.pixelSize: booth.channel >= 0 ? 72 : 48
                font.weight: Font.Black
                font.letterSpacing: booth.channel >= 0 ? -2.4 : -1.4
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: booth.channel >= 0 ? 36 : 24
            }

            // 4. now playing
            P.NowPlayingField {
                objectName: "djNowPlaying"
                Layout.fillWidth: true
                sourceText: booth.dj.controls.nowPlayingText
                ink: booth.ink
                onEdited: (text) => booth.dj.setNowPlayingText(text)
                onSendRequested: booth.dj.sendNowPlaying()
                onClearRequested: booth.dj.clearNowPlaying()
            }

            // 5. level bars
            P.LevelBars {
                objectName: "djLevelBars"
                Layout.fillWidth: true
                Layout.preferredHeight: 64
                color: Qt.rgba(booth.ink.r, booth.ink.g, booth.ink.b, booth.paused ? 0.35 : 0.85)
                active: booth.live && !booth.paused
                barCount: 24
                spectrum: booth.dj.spectrum
                reduceMotion: V.App.reduceMotion
                Accessible.ignored: true
            }

            // 6. gain
            V.DJGainRow {
                Layout.fillWidth: true
                dj: booth.dj
                ink: booth.ink
            }

            // 7. status
            P.Caption {
                objectName: "djStatus"
                Layout.fillWidth: true
                text: booth.dj.role.status
                wrapMode: Text.Wrap
                color: booth.ink
                opacity: 0.75
                font.weight: Font.Bold
            }

            // 8. listener cards
            V.DJListenerSection {
                Layout.fillWidth: true
                dj: booth.dj
                ink: booth.ink
                live: booth.live
            }

            // 9. crowd reactions
            V.DJReactions {
                Layout.fillWidth: true
                dj: booth.dj
                ink: booth.ink
            }

            // 10. song requests
            P.SongRequestPanel {
                objectName: "djSongRequests"
                Layout.fillWidth: true
                accepting: booth.dj.controls.acceptingRequests
                model: booth.dj.songRequests
                ink: booth.ink
                onAcceptingToggled: (on) => booth.dj.setAcceptingRequests(on)
                onClearAllRequested: booth.dj.clearSongRequests()
                onApproveRequested: (requestId) => booth.dj.approveSongRequest(requestId)
                onSkipRequested: (requestId) => booth.dj.skipSongRequest(requestId)
            }

            // 11. send controls
            V.DJSendControls {
                Layout.fillWidth: true
                dj: booth.dj
                ink: booth.ink
            }

            // 12. capture banner
            V.HostScreenCapturePermissionBanner {
                objectName: "djCaptureBanner"
                Layout.fillWidth: true
                missing: booth.dj.capture.permissionMissing
                needsRelaunch: booth.dj.capture.permissionNeedsRelaunch
                recordingAdvice: booth.dj.capture.recordingAdvice
                textColour: booth.dj.role.errorInk
                onOpeningSettings: booth.dj.userSentToSettings()
            }

            // 13. capture alert, in the system orange made readable on the page's background
            P.BodyText {
                objectName: "djCaptureAlert"
                Layout.fillWidth: true
                visible: text.length > 0
                text: booth.dj.capture.captureAlert
                color: booth.dj.role.alertInk
                font.pixelSize: P.Typo.callout
            }

            // 14. connection log
            P.ConnectionLogPanel {
                objectName: "djBoothConnectionLog"
                Layout.fillWidth: true
                logText: booth.dj.connectionLog.connectionLogText
                lines: booth.dj.connectionLogLines
                hint: booth.dj.link.connectionHint
                retryingCopy: booth.dj.role.retryingCopy
                onRetryRequested: booth.dj.retry()
            }

            // 15. hand back
            V.ChoiceButton {
                id: handBackButton
                objectName: "djHandBackButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: "Hand back channel"
                minimumHeight: 52
                cornerRadius: 18
                fill: "black"
                ink: "white"
                onClicked: booth.dj.setConfirmLeave(true)
            }
        }
    }

    // The sync & connection tools, over the booth while asked for.
    Popup {
        id: toolsPopup
        objectName: "djSyncToolsPopup"
        anchors.centerIn: parent
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        visible: booth.showSyncTools
        onClosed: booth.showSyncTools = false
        background: Item {}
        P.SyncToolsPanel {
            objectName: "djSyncToolsPanel"
            role: "dj"
            warned: booth.dj.link.syncWarning
            delayLine: P.SyncToolsTexts.djBoothLine
            copied: booth.toolsCopied
            onActionChosen: (action) => booth.runTool(action)
            onDone: booth.showSyncTools = false
            onOpenSettingsRequested: {
                booth.showSyncTools = false
                V.App.openSettings()
            }
        }
    }

    V.DJHandBackDialog {
        anchors.centerIn: parent
        width: Math.max(320, Math.min(booth.width - 64, 440))
        dj: booth.dj
    }
}
