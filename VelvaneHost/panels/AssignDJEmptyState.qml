import QtQuick
import QtQuick.Layouts
import Velvane.Panels as P

// No DJ can take the channel: how a DJ joins, "How to join" and "Close".
ColumnLayout {
    id: root
    objectName: "assignDJEmptyState"
    spacing: 10
    signal showHowToJoin()
    signal dismiss()

    P.BodyText {
        Layout.fillWidth: true
        text: "No DJs waiting yet. Have your DJ open the Velvane host app and tap Join as DJ."
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        opacity: 0.75
        font.pixelSize: P.Typo.callout
        font.weight: Font.DemiBold
    }
    RowLayout {
        spacing: 8
        Layout.alignment: Qt.AlignHCenter
        P.PlainButton {
            objectName: "howToJoinButton"
            text: "How to join"
            leftPadding: 12; rightPadding: 12; topPadding: 7; bottomPadding: 7
            fill: "white"
            ink: "black"
            fontWeight: Font.Black
            onClicked: root.showHowToJoin()
        }
        P.PlainButton {
            objectName: "closeButton"
            text: "Close"
            radius: 8
            padding: 2
            inkOpacity: 0.6
            onClicked: root.dismiss()
        }
    }
}
