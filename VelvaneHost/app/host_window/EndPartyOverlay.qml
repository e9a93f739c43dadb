import QtQuick
import Velvane as V
import Velvane.Panels as P

// The end-party confirmation over the whole host window: a dark backdrop and a yellow card that
// says how many guests would lose the stream and how long the party has run. Only its "End
// party" ends the party; "Keep going" and a click on the backdrop close it and the party goes on.
// Opened by a quit, its note says the application closes once the party ends.
// The figures line follows the guests at once and the clock each second while shown.
Item {
    id: overlay
    objectName: "endPartyOverlay"

    // The host window's model.
    required property V.HostModel host

    signal keepGoing()
    signal endParty()

    // The card's figures line as last read from the model.
    property string figuresLine: ""

    function refreshFigures() {
        overlay.figuresLine = overlay.host.endPartyLine()
    }

    function focusFirstButton() {
        keepGoingButton.forceActiveFocus(Qt.TabFocusReason)
    }

    onVisibleChanged: if (overlay.visible) overlay.refreshFigures()
    Component.onCompleted: overlay.refreshFigures()

    Timer {
        interval: 1000
        repeat: true
        running: overlay.visible
        onTriggered: overlay.refreshFigures()
    }

    Connections {
        target: overlay.host
        function onDashboardChanged() { overlay.refreshFigures() }
        function onPartyChanged() { overlay.refreshFigures() }
    }

    Rectangle {
        id: backdrop
        objectName: "endPartyBackdrop"
        anchors.fill: parent
        color: "black"
        opacity: 0.55
        Accessible.role: Accessible.Button
        Accessible.name: "Keep the party going"

        MouseArea {
            id: backdropArea
            anchors.fill: parent
            onClicked: (mouse) => {
                if (!card.contains(backdropArea.mapToItem(card, mouse.x, mouse.y))) overlay.keepGoing()
            }
        }
    }

    Rectangle {
        id: card
        objectName: "endPartyCard"
        anchors.centerIn: parent
        width: 520
        height: content.implicitHeight + 2 * 28
        radius: 28
        color: P.Palette.yellow

        Column {
            id: content
            anchors.fill: parent
            anchors.margins: 28
            spacing: 14

            P.Heading {
                objectName: "endPartyTitle"
                width: content.width
                text: "End tonight’s party?"
                wrapMode: Text.Wrap
                color: P.Palette.yellowInk
                font.pixelSize: 34
                font.weight: Font.Black
                font.letterSpacing: -1
            }

            P.BodyText {
                objectName: "endPartyNote"
                width: content.width
                text: V.App.endPartyNote
                color: P.Palette.yellowInk
                opacity: 0.7
                font.pixelSize: P.Typo.callout
                font.weight: Font.DemiBold
            }

            P.BodyText {
                objectName: "endPartyFigures"
                width: content.width
                text: overlay.figuresLine
                color: P.Palette.yellowInk
                font.pixelSize: P.Typo.headline
                font.weight: Font.Black
            }

            Row {
                id: buttons
                width: content.width
                spacing: 12

                V.ChoiceButton {
                    id: keepGoingButton
                    objectName: "keepGoingButton"
                    width: (buttons.width - buttons.spacing) / 2
                    text: "Keep going"
                    fill: Qt.rgba(0, 0, 0, 0.15)
                    ink: P.Palette.yellowInk
                    focusRing: P.Palette.yellowInk
                    cornerRadius: 16
                    minimumHeight: 48
                    pixelSize: P.Typo.headline
                    onClicked: overlay.keepGoing()
                }

                V.ChoiceButton {
                    objectName: "confirmEndPartyButton"
                    width: (buttons.width - buttons.spacing) / 2
                    text: "End party"
                    fill: "black"
                    ink: "white"
                    focusRing: P.Palette.yellowInk
                    cornerRadius: 16
                    minimumHeight: 48
                    pixelSize: P.Typo.headline
                    onClicked: overlay.endParty()
                }
            }
        }
    }
}
