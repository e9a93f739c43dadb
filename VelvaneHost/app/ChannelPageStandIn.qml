import QtQuick
import Velvane as V
import Velvane.Panels as P

// Stand-in for one channel's page until the real one lands: the channel's name, the way back
// to the overview and "How to join". It paints its own background, as the real page will.
Rectangle {
    id: page
    objectName: "channelPageStandIn"

    // 0 red, 1 green, 2 blue.
    property int channel: 0

    signal back()
    signal showHowToJoin()

    color: P.Palette.background

    Text {
        objectName: "channelPageTitle"
        anchors.centerIn: parent
        text: ["RED", "GREEN", "BLUE"][page.channel] || ""
        textFormat: Text.PlainText
        color: "white"
        font.family: P.Typo.family
        font.pixelSize: P.Typo.largeTitle
        font.weight: Font.Black
    }

    Row {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 12

        V.ChoiceButton {
            objectName: "channelBackButton"
            width: 120
            text: "Back"
            Accessible.name: "Back to the party"
            fill: P.Palette.panelRaised
            ink: "white"
            onClicked: page.back()
        }

        V.ChoiceButton {
            objectName: "channelHowToJoinButton"
            width: 160
            text: "How to join"
            fill: P.Palette.panelRaised
            ink: "white"
            onClicked: page.showHowToJoin()
        }
    }
}
