import QtQuick
import QtQuick.Layouts
import Velvane.Panels as P

// The sync and connection tools of one role: the title (hinting "Sync needs attention" to
// screen readers while warned), "Done", the headphone delay line, the tools in their
// sections, "Copied" once diagnostics were copied, and the way to Settings. The owner shows it
// in a popover and decides what each chosen action does; it closes it on done().
Rectangle {
    id: panel
    objectName: "syncToolsPanel"

    property string role: "host"
    property bool warned: false
    property string delayLine: ""
    property bool copied: false

    signal actionChosen(string action)
    signal done()
    signal openSettingsRequested()

    readonly property alias sections: sections

    // Puts the keyboard on "Done", the panel's first control (when a popover opens it).
    function focusFirst() {
        doneButton.forceActiveFocus(Qt.TabFocusReason)
    }

    implicitWidth: 400
    implicitHeight: column.implicitHeight + 44
    width: Math.max(360, Math.min(440, implicitWidth))
    radius: 18
    color: P.Palette.background

    ColumnLayout {
        id: column
        x: 22
        y: 22
        width: panel.width - 44
        spacing: P.Metrics.sectionSpacing

        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            P.Heading {
                objectName: "syncToolsTitle"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
                text: P.SyncToolsTexts.panelTitle
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                font.pixelSize: P.Typo.title3
                font.weight: Font.Black
                Accessible.description: panel.warned ? P.SyncToolsTexts.attentionHint : ""
            }
            Item { Layout.minimumWidth: 12; Layout.preferredWidth: 12 }
            P.PlainButton {
                id: doneButton
                objectName: "syncToolsDone"
                Layout.alignment: Qt.AlignBaseline
                text: "Done"
                fill: Qt.rgba(1, 1, 1, 0.14)
                fontSize: P.Typo.body
                fontWeight: Font.Bold
                leftPadding: 10; rightPadding: 10; topPadding: 6; bottomPadding: 6
                onClicked: panel.done()
            }
        }

        P.BodyText {
            objectName: "syncToolsDelayLine"
            Layout.fillWidth: true
            visible: text.length > 0
            text: panel.delayLine
            elide: Text.ElideNone
            font.pixelSize: P.Typo.callout
            font.weight: Font.DemiBold
        }

        P.SyncToolsSections {
            id: sections
            Layout.fillWidth: true
            role: panel.role
            onActionChosen: (action) => panel.actionChosen(action)
        }

        P.Caption {
            objectName: "syncToolsCopied"
            visible: panel.copied
            text: "Copied"
            color: "white"
            opacity: 0.75
            font.weight: Font.Bold
        }

        P.PlainButton {
            objectName: "syncToolsOpenSettings"
            text: "Open Settings\u2026"
            inkOpacity: 0.7
            fontSize: P.Typo.caption
            fontWeight: Font.Bold
            leftPadding: 0; rightPadding: 0; topPadding: 2; bottomPadding: 2
            onClicked: panel.openSettingsRequested()
        }
    }
}
