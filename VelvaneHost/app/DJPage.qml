import QtQuick
import Velvane as V
import Velvane.Panels as P

// The DJ page. It starts the DJ engine when shown; its way back stops it and returns to the
// role chooser.
Rectangle {
    id: djPage
    objectName: "djPage"
    color: P.Palette.background

    V.ChoiceButton {
        objectName: "djBackButton"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 20
        width: 120
        text: "Back"
        Accessible.name: "Back to the role chooser"
        fill: P.Palette.panelRaised
        ink: "white"
        onClicked: V.App.leaveDJ()
    }

    Text {
        objectName: "djTitle"
        anchors.centerIn: parent
        text: "Join as DJ"
        color: "white"
        textFormat: Text.PlainText
        font.family: P.Typo.family
        font.pixelSize: P.Typo.largeTitle
        font.weight: Font.Black
    }

    Component.onCompleted: V.App.djPageShown()
}
