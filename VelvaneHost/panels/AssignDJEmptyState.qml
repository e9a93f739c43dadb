import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane.Panels as P

// No DJ can take the channel: how a DJ joins, "How to join" and "Close".
ColumnLayout {
    id: root
    objectName: "assignDJEmptyState"
    spacing: 10
    signal showHowToJoin()
    signal dismiss()

    Text {
        Layout.fillWidth: true
        text: "No DJs waiting yet. Have your DJ open the Velvane host app and tap Join as DJ."
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: "white"
        opacity: 0.75
        font.pixelSize: P.Typo.callout
        font.family: P.Typo.family
        font.weight: Font.DemiBold
    }
    RowLayout {
        spacing: 8
        Layout.alignment: Qt.AlignHCenter
        Button {
            id: howToJoin
            objectName: "howToJoinButton"
            text: "How to join"
            Accessible.name: text
            leftPadding: 12; rightPadding: 12; topPadding: 7; bottomPadding: 7
            contentItem: Text {
                text: howToJoin.text
                textFormat: Text.PlainText
                color: "black"
                font.pixelSize: P.Typo.caption
                font.family: P.Typo.family
                font.weight: Font.Black
            }
            background: Rectangle { radius: height / 2; color: "white" }
            onClicked: root.showHowToJoin()
        }
        Button {
            id: close
            objectName: "closeButton"
            text: "Close"
            Accessible.name: text
            contentItem: Text {
                text: close.text
                textFormat: Text.PlainText
                color: "white"
                opacity: 0.6
                font.pixelSize: P.Typo.caption
                font.family: P.Typo.family
                font.bold: true
            }
            background: Item {}
            onClicked: root.dismiss()
        }
    }
}
