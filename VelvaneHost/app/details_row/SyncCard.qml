import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The SYNC card: whether the room is in step ("In sync" or "<n> drifting") with its dot and
// text in the room's colours (the text readable on the panel), and the gear that opens the host's sync and connection tools in a
// popover. The popover's open state and the copied mark belong to the host window; the card
// asks for changes through its two properties' owners (bind them both ways).
Rectangle {
    id: card
    objectName: "syncCard"

    property var details: null
    // Whether the tools' popover is open, and whether diagnostics were copied from it.
    property bool showSyncTools: false
    property bool toolsCopied: false

    readonly property int tone: details ? details.syncTone : 0
    readonly property var dots: [P.Palette.channelGreen, P.Palette.yellow, P.Palette.channelRed]

    implicitWidth: 280
    implicitHeight: column.implicitHeight + 32
    radius: 20
    color: P.Palette.panel

    // Once the popover has closed, the keyboard comes back to the gear unless it went elsewhere.
    function refocusGear() {
        const focused = card.Window.activeFocusItem
        if (!focused || focused === card.Window.contentItem) gear.focusButton()
    }

    // A chosen tool runs on the engine; a copy marks the panel for as long as the window lives.
    function runTool(action) {
        if (card.details && card.details.performSyncTool(action))
            card.toolsCopied = true
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 8

        Text {
            text: "SYNC"
            textFormat: Text.PlainText
            color: "white"
            opacity: 0.55
            font.family: P.Typo.family
            font.pixelSize: P.Typo.caption
            font.weight: Font.Black
            font.letterSpacing: 1.6
        }

        RowLayout {
            id: summaryRow
            objectName: "syncSummaryRow"
            Layout.fillWidth: true
            spacing: 10

            Rectangle {
                objectName: "syncDot"
                implicitWidth: 16
                implicitHeight: 16
                radius: 8
                color: card.dots[card.tone] || P.Palette.channelRed
            }
            Text {
                objectName: "syncSummary"
                Layout.fillWidth: true
                text: card.details ? card.details.syncText : ""
                textFormat: Text.PlainText
                color: card.details ? card.details.syncInk : "white"
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: P.Typo.family
                font.pixelSize: P.Typo.title3
                font.weight: Font.Black
            }
            P.SyncToolsButton {
                id: gear
                objectName: "syncToolsButton"
                warned: card.details ? card.details.syncWarning : false
                onClicked: card.showSyncTools = true
            }
        }
    }

    Popup {
        id: popover
        objectName: "syncToolsPopover"
        parent: summaryRow
        y: summaryRow.height + 10
        padding: 0
        focus: true
        visible: card.showSyncTools
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: {
            card.showSyncTools = false
            Qt.callLater(card.refocusGear)
        }
        onOpened: panel.focusFirst()
        background: Item {}

        contentItem: P.SyncToolsPanel {
            id: panel
            objectName: "syncToolsPanel"
            role: "host"
            warned: card.details ? card.details.syncWarning : false
            delayLine: card.details ? card.details.delayLine : ""
            copied: card.toolsCopied
            onActionChosen: (action) => card.runTool(action)
            onDone: card.showSyncTools = false
            onOpenSettingsRequested: V.App.openSettings()
        }
    }
}
