import QtQuick
import Velvane as V

// The DJ page. It starts the DJ engine when shown; its way back stops it and returns to the
// role chooser.
Rectangle {
    id: djPage
    objectName: "djPage"
    color: V.Palette.background

    V.ChoiceButton {
        objectName: "djBackButton"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 20
        width: 120
        text: "Back"
        Accessible.name: "Back to the role chooser"
        fill: V.Palette.panelRaised
        ink: "white"
        onClicked: V.App.leaveDJ()
    }

    Text {
        objectName: "djTitle"
        anchors.centerIn: parent
        text: "Join as DJ"
        color: "white"
        textFormat: Text.PlainText
        font.family: V.Typo.family
        font.pixelSize: V.Typo.largeTitle
        font.weight: Font.Black
    }

    Component.onCompleted: V.App.djPageShown()
}
