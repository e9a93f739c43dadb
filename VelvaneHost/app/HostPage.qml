import QtQuick
import Velvane as V
import Velvane.Panels as P

// The host window. Its first appearance in the process prepares the host engine.
Rectangle {
    id: hostPage
    objectName: "hostPage"
    color: P.Palette.background

    Text {
        objectName: "hostTitle"
        anchors.centerIn: parent
        text: "Host a party"
        color: "white"
        textFormat: Text.PlainText
        font.family: P.Typo.family
        font.pixelSize: P.Typo.largeTitle
        font.weight: Font.Black
    }

    // Tonight's party's name as the engine drafted it.
    Text {
        objectName: "draftName"
        anchors.top: parent.verticalCenter
        anchors.topMargin: 40
        anchors.horizontalCenter: parent.horizontalCenter
        text: V.App.hostModel ? V.App.hostModel.draftPartyName : ""
        color: P.Palette.mutedText
        textFormat: Text.PlainText
        font.family: P.Typo.family
        font.pixelSize: P.Typo.body
    }

    Component.onCompleted: V.App.hostViewShown()
}
