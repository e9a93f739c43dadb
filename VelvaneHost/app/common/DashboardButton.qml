import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velvane.Panels as P

// A plain button of the live dashboard: its label on an optional capsule, no other chrome.
// Space, Return and Enter press it; keyboard focus shows a ring; `help` is its tooltip.
T.AbstractButton {
    id: control

    property color fill: "transparent"
    property color ink: "white"
    property real inkOpacity: 1
    property int fontSize: P.Typo.caption
    property int fontWeight: Font.Bold
    property string help: ""

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: help

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    ToolTip.visible: help.length > 0 && hovered
    ToolTip.text: help
    ToolTip.delay: 600

    background: Rectangle {
        radius: height / 2
        color: control.fill
        opacity: control.down ? 0.85 : 1

        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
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
        opacity: control.inkOpacity
        font.family: P.Typo.family
        font.pixelSize: control.fontSize
        font.weight: control.fontWeight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        maximumLineCount: 1
        Accessible.ignored: true
    }
}
