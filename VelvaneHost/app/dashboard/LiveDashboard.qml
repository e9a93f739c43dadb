import QtQuick
import QtQuick.Controls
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

    readonly property var host: V.App.hostModel
    readonly property bool liveMode: host ? host.mode === 1 : false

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

            Text {
                objectName: "partyTitle"
                Layout.fillWidth: true
                text: dashboard.host ? dashboard.host.partyTitle : ""
                textFormat: Text.PlainText
                color: "white"
                font.family: P.Typo.family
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
                fill: dashboard.joinOverlayShown ? "white" : Qt.rgba(1, 1, 1, 0.16)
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

            Text {
                objectName: "shownPartyName"
                visible: text.length > 0
                text: dashboard.host ? dashboard.host.shownPartyName : ""
                textFormat: Text.PlainText
                color: "white"
                opacity: 0.55
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.maximumWidth: 420
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                font.weight: Font.Bold
            }
            P.NetworkStatusChip {
                objectName: "networkStatusChip"
                linkText: dashboard.host ? dashboard.host.networkLinkText : ""
                quality: dashboard.host ? dashboard.host.networkQuality : "ok"
                differentSubnet: dashboard.host ? dashboard.host.differentSubnet : false
                warnSubnet: false
            }
            // Where publishing the party's name stands, until it is advertised.
            Text {
                id: discoveryLine
                objectName: "statsDiscoveryLine"
                visible: text.length > 0
                Layout.fillWidth: true
                text: dashboard.host ? dashboard.host.statsDiscoveryText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: dashboard.host && dashboard.host.discoveryWarning ? P.Palette.yellow : Qt.rgba(1, 1, 1, 0.55)
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "lobbyLine"
                visible: text.length > 0
                text: dashboard.host ? dashboard.host.lobbyText : ""
                textFormat: Text.PlainText
                color: "white"
                opacity: 0.45
                maximumLineCount: 1
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                font.weight: Font.Bold
            }
            Text {
                objectName: "outdatedGuestsLine"
                visible: dashboard.host ? dashboard.host.hasOutdatedGuests : false
                text: "Some guests are on an older Velvane"
                textFormat: Text.PlainText
                color: P.Palette.yellow
                maximumLineCount: 1
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                font.weight: Font.Bold
            }
            Item { Layout.fillWidth: !discoveryLine.visible }
        }

        Text {
            objectName: "nameClashLine"
            Layout.fillWidth: true
            visible: dashboard.host ? dashboard.host.showsNameClash : false
            text: "Another host with this name may be running"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: P.Palette.yellow
            font.family: P.Typo.family
            font.pixelSize: P.Typo.caption
            font.weight: Font.DemiBold
        }

        V.HostScreenCapturePermissionBanner {
            objectName: "hostScreenCapturePermissionBanner"
            Layout.fillWidth: true
            missing: dashboard.host ? dashboard.host.permissionMissing : false
            needsRelaunch: dashboard.host ? dashboard.host.permissionNeedsRelaunch : false
            recordingAdvice: dashboard.host ? dashboard.host.recordingAdvice : ""
        }

        Text {
            objectName: "captureAlertLine"
            Layout.fillWidth: true
            visible: text.length > 0
            // Left out when it repeats the banner's sentence: it shows once.
            text: dashboard.host ? dashboard.host.captureAlertLine : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: P.Palette.systemOrange
            font.family: P.Typo.family
            font.pixelSize: P.Typo.callout
        }
        Text {
            objectName: "lastErrorLine"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dashboard.host ? dashboard.host.lastErrorLine : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: P.Palette.systemRed
            font.family: P.Typo.family
            font.pixelSize: P.Typo.caption
        }
    }

    // --- live mode ---
    V.MonitorStrip {
        objectName: "monitorStrip"
        visible: dashboard.liveMode && (dashboard.host ? dashboard.host.monitorInUse : false)
        Layout.fillWidth: true
        details: dashboard.host ? dashboard.host.detailsRow : null
    }
    V.DJRequestsPanel {
        objectName: "djRequests"
        visible: dashboard.liveMode && (dashboard.host ? dashboard.host.pendingDJs.count > 0 : false)
        Layout.fillWidth: true
        details: dashboard.host ? dashboard.host.detailsRow : null
    }
    V.ChannelRequestsPanel {
        objectName: "channelRequests"
        visible: dashboard.liveMode && (dashboard.host ? dashboard.host.hasChannelRequests : false)
        Layout.fillWidth: true
        details: dashboard.host ? dashboard.host.detailsRow : null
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
            model: dashboard.host ? dashboard.host.channelColumns : null
            delegate: V.ChannelColumn {
                row: model
                host: dashboard.host
                fixedNowMs: dashboard.fixedNowMs
                width: (columnsRow.width - columnsRow.spacing * (columnRepeater.count - 1)) / Math.max(1, columnRepeater.count)
                height: columnsRow.tallest
                onImplicitHeightChanged: columnsRow.measure()
                onHowToJoinRequested: dashboard.howToJoinRequested()
            }
            onItemAdded: columnsRow.measure()
        }
    }

    V.DetailsRow {
        objectName: "detailsRow"
        visible: dashboard.liveMode
        Layout.fillWidth: true
        details: dashboard.host ? dashboard.host.detailsRow : null
        showSyncTools: dashboard.showSyncTools
        onShowSyncToolsChanged: dashboard.showSyncTools = showSyncTools
        toolsCopied: dashboard.toolsCopied
        onToolsCopiedChanged: dashboard.toolsCopied = toolsCopied
    }

    // --- click mode ---
    Rectangle {
        objectName: "clickPanelSlot"
        visible: !dashboard.liveMode
        Layout.fillWidth: true
        implicitHeight: clickPanel.implicitHeight + 2 * 18
        radius: 16
        color: P.Palette.panel
        V.ClickTrackPanel {
            id: clickPanel
            anchors.fill: parent
            anchors.margins: 18
            details: dashboard.host ? dashboard.host.detailsPane : null
        }
    }

    // --- below both ---
    P.ConnectionLogPanel {
        objectName: "connectionLogPanel"
        Layout.fillWidth: true
        logText: dashboard.host ? dashboard.host.connectionLogText : ""
        lines: dashboard.host ? dashboard.host.connectionLogLines : null
        hint: dashboard.host ? dashboard.host.connectionHint : ""
        retryingCopy: dashboard.host ? dashboard.host.retryingCopy : ""
        onRetryRequested: if (dashboard.host) dashboard.host.republishBonjour()
    }

    V.DashboardButton {
        objectName: "detailsPaneToggle"
        Layout.topMargin: 4
        text: dashboard.showDetailsPane ? "Hide details" : "Details"
        inkOpacity: 0.55
        fontWeight: Font.Bold
        onClicked: dashboard.showDetailsPane = !dashboard.showDetailsPane
    }

    Rectangle {
        objectName: "detailsPane"
        visible: dashboard.showDetailsPane
        Layout.fillWidth: true
        implicitHeight: (detailsPaneSlot.item ? detailsPaneSlot.item.implicitHeight : 0) + 32
        radius: 16
        color: Qt.rgba(1, 1, 1, 0.08)
        // The details settings panel, built while the pane is open.
        Loader {
            id: detailsPaneSlot
            objectName: "detailsPaneSlot"
            anchors.fill: parent
            anchors.margins: 16
            active: dashboard.showDetailsPane
            sourceComponent: V.DetailsPane { host: dashboard.host }
        }
    }

    V.DashboardButton {
        objectName: "superlativesButton"
        Layout.topMargin: 6
        text: "Superlatives"
        inkOpacity: 0.32
        fontSize: P.Typo.caption2
        fontWeight: Font.DemiBold
        onClicked: if (dashboard.host) dashboard.host.setShowSuperlatives(true)
    }
}
