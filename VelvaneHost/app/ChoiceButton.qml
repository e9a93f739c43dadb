import QtQuick
import QtQuick.Templates as T
import Velvane as V
import Velvane.Panels as P

// One of the role chooser's two big buttons: the full width, at least 56 high, a rounded fill
// behind a bold title-3 label. Space, Return and Enter press it; keyboard focus shows a ring.
T.AbstractButton {
    id: control

    property color fill: "white"
    property color ink: "black"

    implicitWidth: 448
    implicitHeight: Math.max(56, label.implicitHeight + 24)
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    background: Rectangle {
        radius: 20
        color: control.fill
        opacity: control.down ? 0.85 : 1

        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -4
            radius: 24
            color: "transparent"
            border.color: P.Palette.yellow
            border.width: 2
            visible: control.visualFocus
        }
    }

    contentItem: Text {
        id: label
        text: control.text
        color: control.ink
        font.family: P.Typo.family
        font.pixelSize: P.Typo.title3
        font.weight: Font.Black
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        Accessible.ignored: true
    }
}
