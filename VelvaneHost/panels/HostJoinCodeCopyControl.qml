import QtQuick
import QtQuick.Controls
import Velvane.Panels as P

// The join code: large and selectable, copied to the clipboard (raw, as the engine made it) on
// a click, with "Copied" under it for 1.6 s after each click.
Button {
    id: control
    objectName: "joinCodeControl"

    property string joinCode: ""
    // The "Copied" state (tests drive its clock).
    readonly property alias flash: flash

    function copyCode() {
        P.Clipboard.setText(control.joinCode)
        flash.flash()
    }

    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: P.PanelTexts.joinCodeAccessibleName(joinCode)
    Accessible.name: P.PanelTexts.joinCodeAccessibleName(joinCode)
    Accessible.description: P.PanelTexts.clickToCopy
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: P.PanelTexts.clickToCopy
    onClicked: copyCode()
    Keys.onReturnPressed: copyCode()
    Keys.onEnterPressed: copyCode()

    P.CopiedFlash {
        id: flash
        objectName: "joinCodeFlash"
    }

    background: Rectangle {
        color: "transparent"
        radius: 12
        border.width: control.visualFocus ? 2 : 0
        border.color: P.FocusRing.colourFor(control, control.visualFocus, P.FocusRing.revision)
    }

    contentItem: CodeColumn {
        joinCode: control.joinCode
        copied: flash.copied
        onCopyRequested: control.copyCode()
    }

    // The code's title, the code (selectable), the copy caption and the advice under it.
    component CodeColumn: Column {
        id: column
        required property string joinCode
        required property bool copied
        signal copyRequested()

        spacing: 4

        P.Caption {
            anchors.horizontalCenter: parent.horizontalCenter
            text: P.PanelTexts.joinCodeTitle
            color: "white"
            opacity: 0.5
            font.pixelSize: P.Typo.caption2
            font.weight: Font.Black
            font.letterSpacing: 1.4
        }

        TextEdit {
            id: codeText
            objectName: "joinCodeText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: P.PanelTexts.shownJoinCode(column.joinCode)
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            activeFocusOnPress: false
            color: "white"
            selectionColor: P.Palette.yellow
            selectedTextColor: P.Palette.yellowInk
            font.family: "monospace"
            font.pixelSize: 40
            font.weight: Font.Black
            font.letterSpacing: 2
            // A click on the code copies it like a click anywhere else; a drag selects.
            TapHandler {
                onTapped: column.copyRequested()
            }
        }

        P.Caption {
            objectName: "joinCodeCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: P.PanelTexts.copyCaption(column.copied)
            color: "white"
            opacity: 0.5
            font.pixelSize: P.Typo.caption2
            font.weight: Font.Bold
        }

        P.Caption {
            objectName: "joinCodeAdvice"
            // As wide as the code, wrapping under it.
            width: Math.max(codeText.implicitWidth, 168)
            text: P.PanelTexts.joinCodeAdvice
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            opacity: 0.45
            font.pixelSize: P.Typo.caption2
            font.weight: Font.DemiBold
        }
    }
}
