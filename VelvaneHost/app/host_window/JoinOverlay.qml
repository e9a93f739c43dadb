import QtQuick
import Velvane as V
import Velvane.Panels as P

// The join overlay over the whole host window: a dark backdrop and a card, at most 720 wide,
// with "Got it" at its trailing edge above the join panel of the live party (its published
// name, join code and QR text). "Got it" and a click on the backdrop close it.
Item {
    id: overlay
    objectName: "joinOverlay"

    // The host window's model.
    required property V.HostModel host

    signal dismissed()

    function focusFirstButton() {
        gotIt.forceActiveFocus(Qt.TabFocusReason)
    }

    Rectangle {
        objectName: "joinBackdrop"
        anchors.fill: parent
        color: "black"
        opacity: 0.55
        Accessible.role: Accessible.Button
        Accessible.name: "Close how to join"

        MouseArea {
            id: backdropArea
            anchors.fill: parent
            onClicked: (mouse) => {
                if (!card.contains(backdropArea.mapToItem(card, mouse.x, mouse.y))) overlay.dismissed()
            }
        }
    }

    Rectangle {
        id: card
        objectName: "joinCard"
        anchors.centerIn: parent
        width: Math.min(720, panel.implicitWidth + 2 * 24, overlay.width)
        height: content.implicitHeight + 2 * 24
        radius: 28
        color: P.Palette.background

        Column {
            id: content
            anchors.fill: parent
            anchors.margins: 24
            spacing: 12

            V.ChoiceButton {
                id: gotIt
                objectName: "gotItButton"
                anchors.right: content.right
                implicitWidth: gotIt.implicitContentWidth + 2 * 14
                text: "Got it"
                fill: "white"
                ink: "black"
                minimumHeight: 0
                labelPadding: 8
                cornerRadius: height / 2
                pixelSize: P.Typo.headline
                weight: Font.Bold
                onClicked: overlay.dismissed()
            }

            P.HostJoinPanel {
                id: panel
                objectName: "overlayJoinPanel"
                width: content.width
                partyName: overlay.host.party.advertisedName
                joinCode: overlay.host.party.joinCode
                joinPayload: overlay.host.party.joinPayload
            }
        }
    }
}
