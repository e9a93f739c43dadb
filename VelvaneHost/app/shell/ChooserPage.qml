import QtQuick
import Velvane as V
import Velvane.Panels as P

// The role chooser: the title, one line, the three channel stripes and the two roles, fixed at
// 520 x 472 on the page background. The page itself holds the focus when it appears, so the
// first Tab lands on "Host a party".
Rectangle {
    id: chooser
    objectName: "chooserPage"

    width: 520
    height: 472
    color: P.Palette.background

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 36
        spacing: 0

        P.Heading {
            objectName: "chooserTitle"
            text: "Velvane"
            font.pixelSize: P.Typo.display
            font.weight: Font.Black
            font.letterSpacing: P.Typo.displayTracking
        }

        Item { width: 1; height: 16 }

        P.BodyText {
            objectName: "chooserLine"
            width: column.width
            text: "One computer runs tonight’s party. Up to three other computers can DJ a channel — guests still hear it from the host."
            opacity: 0.7
            font.pixelSize: P.Typo.title3
            font.weight: Font.DemiBold
        }

        Item { width: 1; height: 28 }

        V.ChannelStripes {
            width: column.width
        }

        Item { width: 1; height: 32 }

        V.ChoiceButton {
            id: hostButton
            objectName: "hostButton"
            width: column.width
            text: "Host a party"
            fill: "white"
            ink: "black"
            onClicked: V.App.chooseHost()
        }

        Item { width: 1; height: 12 }

        V.ChoiceButton {
            objectName: "djButton"
            width: column.width
            text: "Join as DJ"
            fill: Qt.rgba(0.16, 0.16, 0.16, 1)
            ink: "white"
            onClicked: V.App.chooseDJ()
        }
    }
}
