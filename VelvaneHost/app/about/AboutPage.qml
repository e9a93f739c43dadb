import QtQuick
import Velvane as V
import Velvane.Panels as P

// The About window's content: the name, the version, the protocol line, a blank line and the
// two links, each on a line of its own.
Rectangle {
    id: about
    objectName: "aboutPage"

    width: 320
    height: 240
    color: P.Palette.background

    Column {
        anchors.centerIn: parent
        spacing: 4

        Text {
            objectName: "aboutName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: V.App.appName
            color: "white"
            textFormat: Text.PlainText
            font.family: P.Typo.family
            font.pixelSize: P.Typo.title2
            font.weight: Font.Bold
        }
        Text {
            objectName: "aboutVersion"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Version " + V.App.aboutVersion
            color: P.Palette.mutedText
            textFormat: Text.PlainText
            font.family: P.Typo.family
            font.pixelSize: P.Typo.small
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "aboutProtocol"
            anchors.horizontalCenter: parent.horizontalCenter
            text: V.App.protocolLine
            color: "white"
            textFormat: Text.PlainText
            font.family: P.Typo.family
            font.pixelSize: P.Typo.small
        }
        // The blank line.
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: " "
            font.pixelSize: P.Typo.small
        }
        V.LinkText {
            objectName: "privacyPolicyLink"
            anchors.horizontalCenter: parent.horizontalCenter
            text: V.App.privacyPolicyTitle
            address: V.App.privacyPolicyURL
            font.family: P.Typo.family
            font.pixelSize: P.Typo.small
        }
        V.LinkText {
            objectName: "websiteLink"
            anchors.horizontalCenter: parent.horizontalCenter
            text: V.App.websiteTitle
            address: V.App.productPageURL
            font.family: P.Typo.family
            font.pixelSize: P.Typo.small
        }
    }
}
