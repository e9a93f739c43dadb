import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The channel page's header: the way back, the party's title, the live pill with the channel's
// source menu, the monitor with its mute and solo, the network chip and the sync-tools gear;
// under them the sync tools' popover for this channel and the measured delay line. Whether the
// popover shows and whether diagnostics were copied are the page's state (they outlive a switch
// of channel): the header asks for a change and follows what the page passes back.
ColumnLayout {
    id: header
    objectName: "channelHeader"

    required property V.HostModel host
    required property V.HostChannelPageModel pm
    required property color ink
    required property bool showSyncTools
    required property bool toolsCopied

    signal showHowToJoin()
    signal syncToolsWanted(bool shown)
    signal diagnosticsCopied()

    function focusBackButton() { backButton.forceActiveFocus() }

    spacing: 8

    onShowSyncToolsChanged: header.showSyncTools ? syncTools.open() : syncTools.close()

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        P.GlyphButton {
            id: backButton
            objectName: "channelBackButton"
            side: P.Metrics.headerButtonSide
            glyph: "\ue5cb"
            fallback: "\u2039"
            help: "Party overview"
            ink: header.ink
            fill: Qt.rgba(0, 0, 0, 0.18)
            onClicked: header.pm.showOverview()
        }

        P.Heading {
            objectName: "channelPartyTitle"
            Layout.fillWidth: true
            text: header.pm.title
            color: header.ink
            maximumLineCount: 1
            font.pixelSize: P.Typo.title2
            font.weight: Font.Black
        }

        P.ChannelSourceMenu {
            objectName: "channelLivePill"
            host: header.host
            channel: Math.max(0, header.pm.channel)
            live: header.pm.streaming
            menuStyle: "livePill"
            onShowHowToJoin: header.showHowToJoin()
        }

        V.ChannelMonitorButton {
            objectName: "channelMonitorButton"
            monitoring: header.pm.monitoringThis
            dot: header.pm.monitorDot
            ink: header.ink
            help: header.pm.monitorHelp
            accessibleName: header.pm.monitorName
            enabled: header.pm.monitorEnabled
            onClicked: header.pm.toggleMonitor()
        }

        P.MonitorMuteButton {
            objectName: "channelMuteButton"
            ink: header.ink
            side: P.Metrics.headerButtonSide
            glyphSize: P.Typo.body + 4
            idleFill: Qt.rgba(0, 0, 0, 0.18)
            channel: Math.max(0, header.pm.channel)
            active: header.pm.monitorMuted
            accessibleHint: P.MonitorTexts.monitorOnly
            onToggled: header.pm.toggleMonitorMute()
        }

        P.MonitorSoloButton {
            objectName: "channelSoloButton"
            ink: header.ink
            side: P.Metrics.headerButtonSide
            glyphSize: P.Typo.body + 4
            idleFill: Qt.rgba(0, 0, 0, 0.18)
            channel: Math.max(0, header.pm.channel)
            active: header.pm.monitorSoloed
            accessibleHint: P.MonitorTexts.monitorOnly
            onToggled: header.pm.toggleMonitorSolo()
        }

        P.NetworkStatusChip {
            objectName: "channelNetworkChip"
            linkText: header.host.statusTexts.networkLinkText
            quality: header.host.network.networkQuality
            differentSubnet: header.host.network.differentSubnet
            warnSubnet: false
        }

        P.SyncToolsButton {
            objectName: "channelSyncTools"
            warned: header.pm.syncWarning
            onClicked: header.syncToolsWanted(true)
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
        onClosed: header.syncToolsWanted(false)
        onOpened: syncTools.contentItem.forceActiveFocus()
        background: Item {}
        contentItem: P.SyncToolsPanel {
            role: "host"
            warned: header.pm.syncWarning
            delayLine: header.pm.delayLine
            copied: header.toolsCopied
            onActionChosen: (action) => {
                header.pm.performSyncTool(action)
                if (action === "copyDiagnostics") header.diagnosticsCopied()
            }
            onDone: header.syncToolsWanted(false)
            onOpenSettingsRequested: {
                header.syncToolsWanted(false)
                V.App.openSettings()
            }
        }
    }

    P.Caption {
        objectName: "channelDelayLine"
        visible: header.pm.showsDelayLine
        Layout.fillWidth: true
        text: header.pm.delayLine
        wrapMode: Text.Wrap
        maximumLineCount: 2
        color: header.ink
        font.weight: Font.DemiBold
    }
}
