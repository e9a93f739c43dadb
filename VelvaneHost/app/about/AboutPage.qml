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
        id: column
        anchors.centerIn: parent
        spacing: 4

        P.Heading {
            objectName: "aboutName"
            anchors.horizontalCenter: column.horizontalCenter
            text: V.App.appName
            font.pixelSize: P.Typo.title2
        }
        P.Caption {
            objectName: "aboutVersion"
            anchors.horizontalCenter: column.horizontalCenter
            text: "Version " + V.App.aboutVersion
            font.pixelSize: P.Typo.small
        }
        Item { width: 1; height: 8 }
        P.BodyText {
            objectName: "aboutProtocol"
            anchors.horizontalCenter: column.horizontalCenter
            text: V.App.protocolLine
            font.pixelSize: P.Typo.small
        }
        // The blank line.
        Text {
            anchors.horizontalCenter: column.horizontalCenter
            text: " "
            font.pixelSize: P.Typo.small
        }
        V.LinkText {
            objectName: "privacyPolicyLink"
            anchors.horizontalCenter: column.horizontalCenter
            text: V.App.privacyPolicyTitle
            address: V.App.privacyPolicyURL
            font.family: P.Typo.family
            font.pixelSize: P.Typo.small
        }
        V.LinkText {
            objectName: "websiteLink"
            anchors.horizontalCenter: column.horizontalCenter
            text: V.App.websiteTitle
            address: V.App.productPageURL
            font.family: P.Typo.family
            font.pixelSize: P.Typo.small
        }
    }
}
