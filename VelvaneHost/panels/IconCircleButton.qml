import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velvane.Panels as P

// A round icon button: a symbol of the icon font (a plain character when that font is
// missing) on a filled circle. The owner names it; Space, Return and Enter press it.
T.AbstractButton {
    id: control

    property string iconGlyph: ""
    property string iconFallback: ""
    property color circle: Qt.rgba(1, 1, 1, 0.12)
    property color ink: "white"
    property real side: 26
    property int glyphSize: P.Typo.caption + 2
    property string help: ""
    property string accessibleName: ""

    implicitWidth: side
    implicitHeight: side
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    opacity: enabled ? 1 : 0.35
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.description: help

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    ToolTip.visible: help.length > 0 && hovered
    ToolTip.text: help
    ToolTip.delay: 600

    background: Rectangle {
        radius: width / 2
        color: control.circle
        opacity: control.down ? 0.85 : 1

        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: width / 2
            color: "transparent"
            border.color: P.Palette.yellow
            border.width: 2
            visible: control.visualFocus
        }
    }

    contentItem: Text {
        readonly property bool useIcon: control.iconGlyph.length > 0 && P.Typo.iconFamily.length > 0
        text: useIcon ? control.iconGlyph : control.iconFallback
        color: control.ink
        font.family: useIcon ? P.Typo.iconFamily : P.Typo.family
        font.pixelSize: useIcon ? control.glyphSize + 2 : control.glyphSize
        font.weight: Font.Bold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        Accessible.ignored: true
    }
}
