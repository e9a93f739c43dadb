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

    // The host window's model (HostModel).
    property QtObject model: null

    signal keepGoing()
    signal endParty()

    // The card's figures line as last read from the model.
    property string figuresLine: ""

    function refreshFigures() {
        overlay.figuresLine = overlay.model ? overlay.model.endPartyLine() : ""
    }

    function focusFirstButton() {
        keepGoingButton.forceActiveFocus(Qt.TabFocusReason)
    }

    onVisibleChanged: if (visible) refreshFigures()
    Component.onCompleted: refreshFigures()

    Timer {
        interval: 1000
        repeat: true
        running: overlay.visible
        onTriggered: overlay.refreshFigures()
    }

    Connections {
        target: overlay.model
        function onGuestCountChanged() { overlay.refreshFigures() }
        function onPeakListenersChanged() { overlay.refreshFigures() }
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
            anchors.fill: parent
            onClicked: (mouse) => {
                if (!card.contains(mapToItem(card, mouse.x, mouse.y))) overlay.keepGoing()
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

            Text {
                objectName: "endPartyTitle"
                width: parent.width
                text: "End tonight’s party?"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: P.Palette.yellowInk
                font.family: P.Typo.family
                font.pixelSize: 34
                font.weight: Font.Black
                font.letterSpacing: -1
            }

            Text {
                objectName: "endPartyNote"
                width: parent.width
                text: V.App.endPartyNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: P.Palette.yellowInk
                opacity: 0.7
                font.family: P.Typo.family
                font.pixelSize: P.Typo.callout
                font.weight: Font.DemiBold
            }

            Text {
                objectName: "endPartyFigures"
                width: parent.width
                text: overlay.figuresLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: P.Palette.yellowInk
                font.family: P.Typo.family
                font.pixelSize: P.Typo.headline
                font.weight: Font.Black
            }

            Row {
                width: parent.width
                spacing: 12

                V.ChoiceButton {
                    id: keepGoingButton
                    objectName: "keepGoingButton"
                    width: (parent.width - parent.spacing) / 2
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
                    width: (parent.width - parent.spacing) / 2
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
