import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velvane.Panels as P

// A plain button that is only its text (optionally on a filled rounded plate). Space, Return
// and Enter press it; keyboard focus shows a ring; `help` is its tooltip.
T.AbstractButton {
    id: control

    property color ink: "white"
    property real inkOpacity: 1
    property color fill: "transparent"
    property real radius: 8
    property int fontSize: P.Typo.caption
    property int fontWeight: Font.Bold
    property string help: ""

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 2
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: help
    Accessible.onPressAction: control.clicked()

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    ToolTip.visible: help.length > 0 && hovered
    ToolTip.text: help
    ToolTip.delay: 600

    background: Rectangle {
        radius: control.radius
        color: control.fill
        opacity: control.down ? 0.8 : 1
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: control.radius + 3
            color: "transparent"
            border.color: P.Palette.yellow
            border.width: 2
            visible: control.visualFocus
        }
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        color: control.ink
        opacity: control.inkOpacity
        font.family: P.Typo.family
        font.pixelSize: control.fontSize
        font.weight: control.fontWeight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
        Accessible.ignored: true
    }
}
