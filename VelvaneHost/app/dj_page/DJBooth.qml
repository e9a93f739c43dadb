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

    property QtObject dj: null
    property color ink: "white"
    // A fixed wall-clock time (ms) for the reaction bubbles; NaN follows the clock.
    property real fixedNowMs: NaN

    // The page's own state: the tools popover, and "Copied" once diagnostics were copied.
    property bool showSyncTools: false
    property bool toolsCopied: false

    readonly property bool live: dj ? dj.phase === "live" : false
    readonly property bool paused: dj ? dj.sendPaused : false
    readonly property int channel: dj ? dj.channel : -1

    function focusFirst() { handBackButton.forceActiveFocus(Qt.TabFocusReason) }

    function runTool(action) {
        if (booth.dj && booth.dj.runSyncToolsAction(action)) booth.toolsCopied = true
    }

    V.ChannelBubbleLayer {
        objectName: "djBubbleLayer"
        anchors.fill: parent
        bubbles: booth.dj ? booth.dj.bubbles : null
        untilMs: booth.dj ? booth.dj.bubblesUntilMs : 0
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

        ColumnLayout {
            id: column
            x: 32
            y: 32
            width: scroll.width - 64
            spacing: 16

            // 1. header
            RowLayout {
                objectName: "djBoothHeader"
                Layout.fillWidth: true
                Text {
                    objectName: "djPartyTitle"
                    Layout.fillWidth: true
                    text: booth.dj ? booth.dj.partyTitle : "Party"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: booth.ink
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.title2
                    font.weight: Font.Black
                }
                ColumnLayout {
                    spacing: 6
                    Layout.alignment: Qt.AlignRight
                    RowLayout {
                        id: toolsRow
                        Layout.alignment: Qt.AlignRight
                        spacing: 8
                        P.SyncToolsButton {
                            id: toolsButton
                            objectName: "djSyncToolsButton"
                            warned: booth.dj ? booth.dj.syncWarning : true
                            onClicked: booth.showSyncTools = true
                        }
                        P.NetworkStatusChip {
                            objectName: "djBoothNetworkChip"
                            linkText: booth.dj ? booth.dj.networkLinkText : ""
                            quality: booth.dj ? booth.dj.networkQuality : "ok"
                            differentSubnet: booth.dj ? booth.dj.differentSubnet : false
                            warnSubnet: true
                        }
                    }
                    V.DJLinkPill {
                        Layout.alignment: Qt.AlignRight
                        dj: booth.dj
                        ink: booth.ink
                    }
                }
            }

            // 2. listener circles
            P.ListenerCircles {
                objectName: "djListenerCircles"
                Layout.fillWidth: true
                counts: booth.dj ? booth.dj.crowdCounts : [0, 0, 0]
                selectedChannel: booth.channel
                monitoredChannel: -1
                clickable: false
                reduceMotion: V.App.reduceMotion
            }

            // 3. channel label
            Text {
                objectName: "djChannelLabel"
                Layout.fillWidth: true
                text: booth.dj ? booth.dj.channelLabel : "WAITING"
                textFormat: Text.PlainText
                color: booth.ink
                maximumLineCount: 1
                font.family: P.Typo.family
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
                sourceText: booth.dj ? booth.dj.nowPlayingText : ""
                ink: booth.ink
                onEdited: function(text) { if (booth.dj) booth.dj.setNowPlayingText(text) }
                onSendRequested: if (booth.dj) booth.dj.sendNowPlaying()
                onClearRequested: if (booth.dj) booth.dj.clearNowPlaying()
            }

            // 5. level bars
            P.LevelBars {
                objectName: "djLevelBars"
                Layout.fillWidth: true
                Layout.preferredHeight: 64
                color: Qt.rgba(booth.ink.r, booth.ink.g, booth.ink.b, booth.paused ? 0.35 : 0.85)
                active: booth.live && !booth.paused
                barCount: 24
                spectrum: booth.dj ? booth.dj.spectrum : undefined
                reduceMotion: V.App.reduceMotion
                Accessible.ignored: true
            }

            // 6. gain
            RowLayout {
                objectName: "djGainRow"
                Layout.fillWidth: true
                Accessible.name: "Gain"
                Slider {
                    id: gainSlider
                    objectName: "djGainSlider"
                    Layout.fillWidth: true
                    from: -12
                    to: 12
                    stepSize: 0.5
                    snapMode: Slider.SnapAlways
                    value: booth.dj ? booth.dj.gainDb : 0
                    Accessible.name: "Gain"
                    onMoved: if (booth.dj) booth.dj.setGainDb(value)
                }
                Text {
                    objectName: "djGainLabel"
                    Layout.preferredWidth: 72
                    horizontalAlignment: Text.AlignRight
                    text: booth.dj ? booth.dj.gainLabel : "+0.0 dB"
                    textFormat: Text.PlainText
                    color: booth.ink
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.caption
                    font.weight: Font.Bold
                }
            }

            // 7. status
            Text {
                objectName: "djStatus"
                Layout.fillWidth: true
                text: booth.dj ? booth.dj.status : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: booth.ink
                opacity: 0.75
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                font.weight: Font.Bold
            }

            // 8. listener cards, on a card of their own; the grid grows with the listeners
            Rectangle {
                objectName: "djListenerSection"
                Layout.fillWidth: true
                implicitHeight: djListenerGrid.implicitHeight + 24
                radius: 16
                color: Qt.rgba(0, 0, 0, 0.12)

                P.ListenerGrid {
                    id: djListenerGrid
                    objectName: "djListenerGrid"
                    x: 12
                    y: 12
                    width: parent.width - 24
                    booth: true
                    model: booth.dj ? booth.dj.channelGuests : null
                    resyncEveryoneEnabled: booth.dj ? booth.dj.resyncEveryoneEnabled : false
                    containerName: P.ListenerTexts.containerName(booth.channel)
                    live: booth.live
                    reduceMotion: V.App.reduceMotion
                    ink: booth.ink
                    onMuteToggled: function(guestId) { if (booth.dj) booth.dj.toggleGuestMute(guestId) }
                    onResyncRequested: function(guestId) { if (booth.dj) booth.dj.resyncGuest(guestId) }
                    onKickRequested: function(guestId) { if (booth.dj) booth.dj.kickGuest(guestId) }
                    onResyncEveryoneRequested: if (booth.dj) booth.dj.resyncEveryone()
                }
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
                accepting: booth.dj ? booth.dj.acceptingRequests : false
                model: booth.dj ? booth.dj.songRequests : null
                ink: booth.ink
                onAcceptingToggled: function(on) { if (booth.dj) booth.dj.setAcceptingRequests(on) }
                onClearAllRequested: if (booth.dj) booth.dj.clearSongRequests()
                onApproveRequested: function(requestId) { if (booth.dj) booth.dj.approveSongRequest(requestId) }
                onSkipRequested: function(requestId) { if (booth.dj) booth.dj.skipSongRequest(requestId) }
            }

            // 11. send controls
            ColumnLayout {
                objectName: "djSendControls"
                Layout.fillWidth: true
                spacing: 10
                V.ChoiceButton {
                    objectName: "djPauseButton"
                    Layout.fillWidth: true
                    text: booth.paused ? "Resume send" : "Pause send"
                    pixelSize: P.Typo.headline
                    minimumHeight: 44
                    cornerRadius: 14
                    fill: Qt.rgba(0, 0, 0, 0.22)
                    ink: booth.ink
                    onClicked: if (booth.dj) booth.dj.togglePause()
                }
                V.ChoiceButton {
                    id: channelMenuButton
                    objectName: "djChannelMenuButton"
                    Layout.fillWidth: true
                    visible: booth.channel >= 0
                    text: "Request a different channel"
                    pixelSize: P.Typo.headline
                    minimumHeight: 44
                    cornerRadius: 14
                    fill: Qt.rgba(0, 0, 0, 0.22)
                    ink: booth.ink
                    onClicked: channelMenu.open()
                    Menu {
                        id: channelMenu
                        objectName: "djChannelMenu"
                        y: channelMenuButton.height
                        Repeater {
                            model: ["RED", "GREEN", "BLUE"]
                            delegate: MenuItem {
                                required property int index
                                required property string modelData
                                objectName: "djChannelItem" + modelData
                                text: modelData
                                Accessible.name: modelData
                                enabled: index !== booth.channel
                                onTriggered: if (booth.dj) booth.dj.requestChannel(index)
                            }
                        }
                    }
                }
            }

            // 12. capture banner
            V.HostScreenCapturePermissionBanner {
                objectName: "djCaptureBanner"
                Layout.fillWidth: true
                missing: booth.dj ? booth.dj.permissionMissing : false
                needsRelaunch: booth.dj ? booth.dj.permissionNeedsRelaunch : false
                recordingAdvice: booth.dj ? booth.dj.recordingAdvice : ""
                onOpeningSettings: if (booth.dj) booth.dj.userSentToSettings()
            }

            // 13. capture alert
            Text {
                objectName: "djCaptureAlert"
                Layout.fillWidth: true
                visible: text.length > 0
                text: booth.dj ? booth.dj.captureAlert : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#FF9F0A"
                font.family: P.Typo.family
                font.pixelSize: P.Typo.callout
            }

            // 14. connection log
            P.ConnectionLogPanel {
                objectName: "djBoothConnectionLog"
                Layout.fillWidth: true
                logText: booth.dj ? booth.dj.connectionLogText : ""
                lines: booth.dj ? booth.dj.connectionLogLines : null
                hint: booth.dj ? booth.dj.connectionHint : ""
                retryingCopy: booth.dj ? booth.dj.retryingCopy : ""
                onRetryRequested: if (booth.dj) booth.dj.retry()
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
                onClicked: if (booth.dj) booth.dj.setConfirmLeave(true)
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
            warned: booth.dj ? booth.dj.syncWarning : true
            delayLine: "DJ booth — live capture"
            copied: booth.toolsCopied
            onActionChosen: function(action) { booth.runTool(action) }
            onDone: booth.showSyncTools = false
            onOpenSettingsRequested: {
                booth.showSyncTools = false
                V.App.openSettings()
            }
        }
    }

    // The hand-back confirmation, bound to the engine's confirmLeave: any close but "Hand back
    // channel" sets it back to false.
    Dialog {
        id: handBackDialog
        objectName: "djHandBackDialog"
        anchors.centerIn: parent
        width: Math.max(320, Math.min(booth.width - 64, 440))
        modal: true
        title: "Hand this channel back?"
        closePolicy: Popup.CloseOnEscape
        padding: 24
        topPadding: 8

        property bool handedBack: false

        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
        background: Rectangle { radius: 18; color: P.Palette.panel }
        header: Label {
            objectName: "djHandBackTitle"
            text: handBackDialog.title
            textFormat: Text.PlainText
            padding: 24
            bottomPadding: 8
            color: "white"
            font.family: P.Typo.family
            font.pixelSize: P.Typo.title3
            font.weight: Font.Black
        }
        // The message wraps to the dialog's width, which does not follow the message.
        contentItem: Item {
            implicitHeight: message.implicitHeight
            Label {
                id: message
                objectName: "djHandBackMessage"
                width: parent.width
                text: "Guests on this channel go idle until the host starts it again. You can request another channel later."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "white"
                opacity: 0.8
                font.family: P.Typo.family
                font.pixelSize: P.Typo.body
            }
        }
        footer: RowLayout {
            spacing: 12
            Item { Layout.preferredWidth: 12 }
            V.ChoiceButton {
                id: stayButton
                objectName: "djHandBackStay"
                implicitWidth: 120
                Layout.fillWidth: true
                Layout.bottomMargin: 24
                text: "Stay"
                minimumHeight: 44
                cornerRadius: 14
                pixelSize: P.Typo.headline
                fill: P.Palette.panelRaised
                ink: "white"
                onClicked: handBackDialog.close()
            }
            V.ChoiceButton {
                objectName: "djHandBackConfirm"
                implicitWidth: 120
                Layout.fillWidth: true
                Layout.bottomMargin: 24
                text: "Hand back channel"
                minimumHeight: 44
                cornerRadius: 14
                pixelSize: P.Typo.headline
                fill: P.Palette.channelRed
                ink: "white"
                onClicked: {
                    handBackDialog.handedBack = true
                    handBackDialog.close()
                    if (booth.dj) booth.dj.handBack()
                }
            }
            Item { Layout.preferredWidth: 12 }
        }
        onAboutToShow: handedBack = false
        onOpened: stayButton.forceActiveFocus(Qt.TabFocusReason)
        onClosed: if (!handedBack && booth.dj && booth.dj.confirmLeave) booth.dj.setConfirmLeave(false)
    }

    readonly property bool confirmLeave: dj ? dj.confirmLeave : false
    onConfirmLeaveChanged: {
        if (confirmLeave) handBackDialog.open()
        else handBackDialog.close()
    }
    Component.onCompleted: if (confirmLeave) handBackDialog.open()
}
