import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The SYNC card: whether the room is in step ("In sync" or "<n> drifting") with its dot and
// text in the room's colours (the text readable on the panel), and the gear that opens the host's sync and connection tools in a
// popover. The popover's open state and the copied mark belong to the host window; the card
// asks for changes through its two properties' owners (bind them both ways).
P.Card {
    id: card
    objectName: "syncCard"

    required property V.HostDetailsRowModel details
    // Whether the tools' popover is open, and whether diagnostics were copied from it.
    property bool showSyncTools: false
    property bool toolsCopied: false

    implicitWidth: 280
    title: "SYNC"

    // Once the popover has closed, the keyboard comes back to the gear unless it went elsewhere.
    function refocusGear() {
        const focused = card.Window.activeFocusItem
        if (!focused || focused === card.Window.contentItem) gear.focusButton()
    }

    // A chosen tool runs on the engine; a copy marks the panel for as long as the window lives.
    function runTool(action: string) {
        if (card.details.performSyncTool(action))
            card.toolsCopied = true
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
            // Green in sync, yellow fair, red otherwise.
            color: card.details.syncTone === 0 ? P.Palette.channelGreen
                 : card.details.syncTone === 1 ? P.Palette.yellow : P.Palette.channelRed
        }
        P.BodyText {
            objectName: "syncSummary"
            Layout.fillWidth: true
            text: card.details.syncText
            color: card.details.syncInk
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            font.pixelSize: P.Typo.title3
            font.weight: Font.Black
        }
        P.SyncToolsButton {
            id: gear
            objectName: "syncToolsButton"
            warned: card.details.syncWarning
            onClicked: card.showSyncTools = true
        }
    }

    // The tools' panel, shown in the popover.
    readonly property P.SyncToolsPanel toolsPanel: P.SyncToolsPanel {
        objectName: "syncToolsPanel"
        role: "host"
        warned: card.details.syncWarning
        delayLine: card.details.delayLine
        copied: card.toolsCopied
        onActionChosen: (action) => card.runTool(action)
        onDone: card.showSyncTools = false
        onOpenSettingsRequested: V.App.openSettings()
    }

    // The gear takes the keys back once the popover's closing has run its course.
    Timer {
        id: refocusLater
        interval: 0
        onTriggered: card.refocusGear()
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
            refocusLater.start()
        }
        onOpened: card.toolsPanel.focusFirst()
        background: Item {}
        contentItem: card.toolsPanel
    }
}
