import QtQuick
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The live party at a glance, one long column: the header (title, stats and every warning),
// then in live mode the monitor strip, the DJ and channel requests, the three channel columns
// and the details row (in click mode the click-track panel alone), the connection log, the
// details toggle with its pane, and the way to the party's superlatives. Items that are not
// shown take no space. Everything drawn is the host model's published state; the two header
// buttons only ask the host window (the root connects the signals).
ColumnLayout {
    id: dashboard
    objectName: "liveDashboard"

    // Whether the join overlay is up: "How to join" is then drawn selected.
    property bool joinOverlayShown: false
    // Whether the details pane is open; "Details" flips it.
    property bool showDetailsPane: false
    // Whether the sync tools' popover is open, and whether diagnostics were copied from it (the
    // host window keeps both while it lives).
    property bool showSyncTools: false
    property bool toolsCopied: false
    // A fixed wall-clock time (ms) for the reaction bubbles; NaN follows the clock.
    property real fixedNowMs: NaN

    // The host window's model.
    required property V.HostModel host
    readonly property bool liveMode: dashboard.host.party.mode === 1

    signal howToJoinRequested()
    signal endPartyRequested()

    spacing: 18
    implicitWidth: 1160

    // --- header ---
    ColumnLayout {
        objectName: "liveHeader"
        Layout.fillWidth: true
        spacing: 8

        RowLayout {
            objectName: "titleRow"
            Layout.fillWidth: true
            spacing: 16

            P.Heading {
                objectName: "partyTitle"
                Layout.fillWidth: true
                text: dashboard.host.dashboard.partyTitle
                font.pixelSize: 36
                font.weight: Font.Black
                font.letterSpacing: -1.2
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 22
                maximumLineCount: 1
            }
            Item { Layout.minimumWidth: 12; Layout.preferredWidth: 12 }

            V.DashboardButton {
                objectName: "howToJoinButton"
                text: "How to join"
                // Selected while the join overlay shows; else an opaque grey (white level 0.16).
                fill: dashboard.joinOverlayShown ? "white" : Qt.rgba(0.16, 0.16, 0.16, 1)
                ink: dashboard.joinOverlayShown ? "black" : "white"
                fontWeight: Font.Bold
                leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
                onClicked: dashboard.howToJoinRequested()
            }
            V.DashboardButton {
                objectName: "endPartyButton"
                text: "End party"
                fill: P.Palette.channelRed
                ink: "white"
                fontWeight: Font.Black
                leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
                onClicked: dashboard.endPartyRequested()
            }
        }

        RowLayout {
            objectName: "statsRow"
            Layout.fillWidth: true
            spacing: 10

            P.Caption {
                objectName: "shownPartyName"
                visible: text.length > 0
                text: dashboard.host.dashboard.shownPartyName
                color: "white"
                opacity: 0.55
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.maximumWidth: 420
                font.weight: Font.Bold
            }
            P.NetworkStatusChip {
                objectName: "networkStatusChip"
                linkText: dashboard.host.statusTexts.networkLinkText
                quality: dashboard.host.network.networkQuality
                differentSubnet: dashboard.host.network.differentSubnet
                warnSubnet: false
            }
            // Where publishing the party's name stands, until it is advertised.
            P.Caption {
                id: discoveryLine
                objectName: "statsDiscoveryLine"
                visible: text.length > 0
                Layout.fillWidth: true
                text: dashboard.host.statusTexts.statsDiscoveryText
                wrapMode: Text.Wrap
                color: dashboard.host.statusTexts.discoveryWarning ? P.Palette.yellow : Qt.rgba(1, 1, 1, 0.55)
                font.weight: Font.DemiBold
            }
            P.Caption {
                objectName: "lobbyLine"
                visible: text.length > 0
                text: dashboard.host.dashboard.lobbyText
                color: "white"
                opacity: 0.45
                maximumLineCount: 1
                font.weight: Font.Bold
            }
            P.Caption {
                objectName: "outdatedGuestsLine"
                visible: dashboard.host.dashboard.hasOutdatedGuests
                text: "Some guests are on an older Velvane"
                color: P.Palette.yellow
                maximumLineCount: 1
                font.weight: Font.Bold
            }
            Item { Layout.fillWidth: !discoveryLine.visible }
        }

        P.Caption {
            objectName: "nameClashLine"
            Layout.fillWidth: true
            visible: dashboard.host.dashboard.showsNameClash
            text: "Another host with this name may be running"
            wrapMode: Text.Wrap
            color: P.Palette.yellow
            font.weight: Font.DemiBold
        }

        V.HostScreenCapturePermissionBanner {
            objectName: "hostScreenCapturePermissionBanner"
            Layout.fillWidth: true
            missing: dashboard.host.channelState.permissionMissing
            needsRelaunch: dashboard.host.channelState.permissionNeedsRelaunch
            recordingAdvice: dashboard.host.channelState.recordingAdvice
        }

        P.BodyText {
            objectName: "captureAlertLine"
            Layout.fillWidth: true
            visible: text.length > 0
            // Left out when it repeats the banner's sentence: it shows once.
            text: dashboard.host.statusTexts.captureAlertLine
            color: P.Palette.systemOrange
            font.pixelSize: P.Typo.callout
        }
        P.Caption {
            objectName: "lastErrorLine"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dashboard.host.statusTexts.lastErrorLine
            wrapMode: Text.Wrap
            color: P.Palette.systemRed
        }
    }

    // --- live mode ---
    V.MonitorStrip {
        objectName: "monitorStrip"
        visible: dashboard.liveMode && dashboard.host.channelState.monitorInUse
        Layout.fillWidth: true
        details: dashboard.host.detailsRow
    }
    V.DJRequestsPanel {
        objectName: "djRequests"
        visible: dashboard.liveMode && dashboard.host.pendingDJs.count > 0
        Layout.fillWidth: true
        details: dashboard.host.detailsRow
    }
    V.ChannelRequestsPanel {
        objectName: "channelRequests"
        visible: dashboard.liveMode && dashboard.host.dashboard.hasChannelRequests
        Layout.fillWidth: true
        details: dashboard.host.detailsRow
    }

    // The three columns share the width and take the height of the tallest.
    Row {
        id: columnsRow
        objectName: "channelColumns"
        visible: dashboard.liveMode
        Layout.fillWidth: true
        spacing: 18

        property real tallest: 360
        function measure() {
            let tallest = 360
            for (let i = 0; i < columnRepeater.count; ++i) {
                const item = columnRepeater.itemAt(i)
                if (item) tallest = Math.max(tallest, item.implicitHeight)
            }
            columnsRow.tallest = tallest
        }

        Repeater {
            id: columnRepeater
            model: dashboard.host.channelColumns
            // The columns read the dashboard by id: this file cannot be bound to its components
            // (Qt 6.4's Loader below could not make its own), and qmllint 6.4 cannot follow the id.
            // qmllint disable unqualified
            delegate: V.ChannelColumn {
                host: dashboard.host
                fixedNowMs: dashboard.fixedNowMs
                width: (columnsRow.width - columnsRow.spacing * (columnRepeater.count - 1)) / Math.max(1, columnRepeater.count)
                height: columnsRow.tallest
                onImplicitHeightChanged: columnsRow.measure()
                onHowToJoinRequested: dashboard.howToJoinRequested()
            }
            // qmllint enable unqualified
            onItemAdded: columnsRow.measure()
        }
    }

    V.DetailsRow {
        id: detailsRow
        objectName: "detailsRow"
        visible: dashboard.liveMode
        Layout.fillWidth: true
        details: dashboard.host.detailsRow
        showSyncTools: dashboard.showSyncTools
        onShowSyncToolsChanged: dashboard.showSyncTools = detailsRow.showSyncTools
        toolsCopied: dashboard.toolsCopied
        onToolsCopiedChanged: dashboard.toolsCopied = detailsRow.toolsCopied
    }

    // --- click mode: the click-track row on the page itself ---
    RowLayout {
        objectName: "clickPanelSlot"
        visible: !dashboard.liveMode
        Layout.fillWidth: true
        V.ClickTrackPanel {
            Layout.fillWidth: true
            details: dashboard.host.detailsPane
        }
    }

    // --- below both ---
    P.ConnectionLogPanel {
        objectName: "connectionLogPanel"
        Layout.fillWidth: true
        logText: dashboard.host.logs.connectionLogText
        lines: dashboard.host.connectionLogLines
        hint: dashboard.host.statusTexts.connectionHint
        retryingCopy: dashboard.host.network.retryingCopy
        onRetryRequested: dashboard.host.republishBonjour()
    }

    V.DashboardButton {
        objectName: "detailsPaneToggle"
        Layout.topMargin: 4
        text: dashboard.showDetailsPane ? "Hide details" : "Details"
        inkOpacity: 0.55
        fontWeight: Font.Bold
        onClicked: dashboard.showDetailsPane = !dashboard.showDetailsPane
    }

    P.Card {
        objectName: "detailsPane"
        visible: dashboard.showDetailsPane
        Layout.fillWidth: true
        radius: 16
        // An opaque grey, white level 0.08.
        color: Qt.rgba(0.08, 0.08, 0.08, 1)
        // The details settings panel, built while the pane is open.
        Loader {
            objectName: "detailsPaneSlot"
            Layout.fillWidth: true
            active: dashboard.showDetailsPane
            // A Loader's component reads the dashboard by id (Qt 6.4 cannot bind it to this file).
            // qmllint disable unqualified
            sourceComponent: V.DetailsPane { host: dashboard.host }
            // qmllint enable unqualified
        }
    }

    V.DashboardButton {
        objectName: "superlativesButton"
        Layout.topMargin: 6
        text: "Superlatives"
        inkOpacity: 0.32
        fontSize: P.Typo.caption2
        fontWeight: Font.DemiBold
        onClicked: dashboard.host.setShowSuperlatives(true)
    }
}
