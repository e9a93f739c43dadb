pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane.Panels as P

// The sync and connection tools of one role ("host" or "dj") in titled sections, one row per
// action. A row whose action asks first opens the confirmation ("<title>?" with "<title>" and
// "Cancel"); actionChosen carries the engine's raw action value once the user confirms, or at
// once for the actions that run on the tap. Cancel and dismissal choose nothing. What an
// action does is the owner's. The popovers' rows are wide raised rows with the action's symbol;
// with `formButtons` (the Settings window) each action is a plain form button with its title.
ColumnLayout {
    id: root
    objectName: "syncToolsSections"

    property string role: "host"
    property bool formButtons: false
    // The raw value of the action that waits for confirmation; empty while none waits.
    property string pendingAction: ""
    readonly property bool confirming: pendingAction.length > 0
    // The row whose click opened the confirmation: the keyboard goes back to it afterwards.
    property Item askingRow: null

    signal actionChosen(string action)

    // A row's click: asks first when the action needs it, else chooses it at once.
    function select(action) {
        if (P.SyncToolsTexts.needsConfirmation(action)) {
            pendingAction = action
            confirmDialog.open()
        } else {
            actionChosen(action)
        }
    }
    function choose(row: Item, action: string) {
        askingRow = row
        select(action)
    }
    function confirmAction() {
        const action = pendingAction
        pendingAction = ""
        confirmDialog.close()
        if (action.length > 0)
            actionChosen(action)
    }
    function cancel() {
        pendingAction = ""
        confirmDialog.close()
    }

    spacing: P.Metrics.sectionSpacing

    Repeater {
        model: P.SyncToolsTexts.sections(root.role)
        delegate: ColumnLayout {
            id: section
            // A JS object {title, rows: [{action, title, iconGlyph, iconFallback}]}.
            required property var modelData
            objectName: "syncToolsSection_" + section.modelData.title
            Layout.fillWidth: true
            spacing: 8

            P.Caption {
                objectName: "syncToolsSectionTitle"
                label: true
                text: section.modelData.title
                font.letterSpacing: 1.2
                Accessible.role: Accessible.Heading
            }

            Repeater {
                model: root.formButtons ? section.modelData.rows : []
                delegate: P.FormButton {
                    id: formRow
                    // A JS object {action, title, iconGlyph, iconFallback}.
                    required property var modelData
                    objectName: "syncTool_" + formRow.modelData.action
                    text: formRow.modelData.title
                    onClicked: root.choose(formRow, formRow.modelData.action)
                }
            }

            Repeater {
                model: root.formButtons ? [] : section.modelData.rows
                delegate: P.PlainButton {
                    id: row
                    // A JS object {action, title, iconGlyph, iconFallback}.
                    required property var modelData
                    objectName: "syncTool_" + row.modelData.action
                    Layout.fillWidth: true
                    Layout.minimumHeight: 44
                    text: row.modelData.title
                    fill: P.Palette.panelRaised
                    radius: 12
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 8
                    bottomPadding: 8
                    onClicked: root.choose(row, row.modelData.action)

                    contentItem: RowLayout {
                        spacing: 12
                        Text {
                            readonly property bool useIcon: P.Typo.iconFamily.length > 0
                            Layout.preferredWidth: 22
                            horizontalAlignment: Text.AlignHCenter
                            text: useIcon ? row.modelData.iconGlyph : row.modelData.iconFallback
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: useIcon ? P.Typo.iconFamily : P.Typo.family
                            font.pixelSize: P.Typo.body
                            font.weight: Font.Bold
                            Accessible.ignored: true
                        }
                        P.BodyText {
                            objectName: "syncToolTitle"
                            Layout.fillWidth: true
                            Layout.minimumWidth: 0
                            text: row.text
                            elide: Text.ElideNone
                            font.weight: Font.DemiBold
                            Accessible.ignored: true
                        }
                        Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
                    }
                }
            }
        }
    }

    Popup {
        id: confirmDialog
        objectName: "syncToolsConfirm"
        parent: Overlay.overlay
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        width: 320
        modal: true
        dim: true
        focus: true
        padding: 22
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Dismissed by the system (Escape, a click outside): nothing waits any more.
        onClosed: {
            root.pendingAction = ""
            if (root.askingRow && root.askingRow.visible) root.askingRow.forceActiveFocus(Qt.TabFocusReason)
            root.askingRow = null
        }
        background: Rectangle { color: P.Palette.panel; radius: 18 }

        contentItem: ConfirmContent {
            dialog: confirmDialog
            pendingAction: root.pendingAction
            onCancelled: root.cancel()
            onConfirmed: root.confirmAction()
        }
    }

    // The confirmation's content: its title, "Cancel" and the action's button, which takes the
    // keyboard each time the dialog opens.
    component ConfirmContent: ColumnLayout {
        id: content
        required property Popup dialog
        required property string pendingAction
        signal cancelled()
        signal confirmed()

        objectName: "syncToolsConfirmContent"
        spacing: 16
        Accessible.role: Accessible.Dialog
        Accessible.name: confirmTitle.text

        Connections {
            target: content.dialog
            function onOpened() { confirmButton.forceActiveFocus() }
        }

        P.Heading {
            id: confirmTitle
            objectName: "syncToolsConfirmTitle"
            Layout.fillWidth: true
            text: P.SyncToolsTexts.confirmTitle(content.pendingAction)
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            font.pixelSize: P.Typo.title3
            font.weight: Font.Black
        }
        RowLayout {
            spacing: 10
            visible: content.pendingAction.length > 0
            Item { Layout.fillWidth: true }
            P.PlainButton {
                objectName: "syncToolsCancel"
                text: "Cancel"
                fill: Qt.rgba(1, 1, 1, 0.14)
                fontSize: P.Typo.body
                leftPadding: 14; rightPadding: 14; topPadding: 7; bottomPadding: 7
                KeyNavigation.right: confirmButton
                onClicked: content.cancelled()
            }
            P.PlainButton {
                id: confirmButton
                objectName: "syncToolsConfirmButton"
                text: P.SyncToolsTexts.actionTitle(content.pendingAction)
                fill: "white"
                ink: "black"
                fontSize: P.Typo.body
                leftPadding: 14; rightPadding: 14; topPadding: 7; bottomPadding: 7
                onClicked: content.confirmed()
            }
        }
    }
}
