import QtQuick
import Velvane as V

// The host window. Its first appearance in the process prepares the host engine.
Rectangle {
    id: hostPage
    objectName: "hostPage"
    color: V.Palette.background

    Text {
        objectName: "hostTitle"
        anchors.centerIn: parent
        text: "Host a party"
        color: "white"
        textFormat: Text.PlainText
        font.family: V.Typo.family
        font.pixelSize: V.Typo.largeTitle
        font.weight: Font.Black
    }

    // Tonight's party's name as the engine drafted it.
    Text {
        objectName: "draftName"
        anchors.top: parent.verticalCenter
        anchors.topMargin: 40
        anchors.horizontalCenter: parent.horizontalCenter
        text: V.App.hostModel ? V.App.hostModel.draftPartyName : ""
        color: V.Palette.mutedText
        textFormat: Text.PlainText
        font.family: V.Typo.family
        font.pixelSize: V.Typo.body
    }

    Component.onCompleted: V.App.hostViewShown()
}
