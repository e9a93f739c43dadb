import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The hand-back confirmation, bound to the engine's confirmLeave: open while it is set, and any
// close but "Hand back channel" sets it back to false.
Dialog {
    id: handBackDialog
    objectName: "djHandBackDialog"

    required property V.DJPageModel dj

    property bool handedBack: false
    readonly property bool confirmLeave: handBackDialog.dj.role.confirmLeave

    modal: true
    title: "Hand this channel back?"
    closePolicy: Popup.CloseOnEscape
    padding: 24
    topPadding: 8

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
    background: Rectangle { radius: 18; color: P.Palette.panel }
    header: P.Heading {
        objectName: "djHandBackTitle"
        text: handBackDialog.title
        elide: Text.ElideNone
        padding: 24
        bottomPadding: 8
        font.pixelSize: P.Typo.title3
        font.weight: Font.Black
    }
    // The message wraps to the dialog's width, which does not follow the message.
    contentItem: Item {
        implicitHeight: childrenRect.height
        P.BodyText {
            objectName: "djHandBackMessage"
            width: parent.width
            text: "Guests on this channel go idle until the host starts it again. You can request another channel later."
            opacity: 0.8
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
                handBackDialog.dj.handBack()
            }
        }
        Item { Layout.preferredWidth: 12 }
    }
    onAboutToShow: handBackDialog.handedBack = false
    onOpened: stayButton.forceActiveFocus(Qt.TabFocusReason)
    onClosed: if (!handBackDialog.handedBack && handBackDialog.dj.role.confirmLeave) handBackDialog.dj.setConfirmLeave(false)

    onConfirmLeaveChanged: {
        if (handBackDialog.confirmLeave) handBackDialog.open()
        else handBackDialog.close()
    }
    Component.onCompleted: if (handBackDialog.confirmLeave) handBackDialog.open()
}
