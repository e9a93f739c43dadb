import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velvane.Panels as P

// A plain button that shows one icon-font glyph (or a short text when the icon font is
// missing), optionally on a filled circle. `help` is its tooltip, `accessibleName` what it is
// called. Space, Return and Enter press it; keyboard focus shows a ring.
T.AbstractButton {
    id: control

    property string glyph: ""
    property string fallback: ""
    property string help: ""
    property string accessibleName: help
    property color ink: "white"
    property real inkOpacity: 1
    property color fill: "transparent"
    property int glyphSize: 20
    property int side: 28

    implicitWidth: side
    implicitHeight: side
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.description: help
    Accessible.onPressAction: control.clicked()

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    ToolTip.visible: help.length > 0 && hovered
    ToolTip.text: help
    ToolTip.delay: 600

    background: Rectangle {
        radius: width / 2
        color: control.fill
        opacity: control.down ? 0.8 : 1
    }

    // Beside the fill, not in it: a pressed fill's fading leaves the ring at full strength.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: width / 2
        color: "transparent"
        border.color: P.FocusRing.colourFor(control, control.visualFocus, P.FocusRing.revision)
        border.width: 2
        visible: control.visualFocus
    }

    contentItem: Text {
        readonly property bool useIcon: control.glyph.length > 0 && P.Typo.iconFamily.length > 0
        text: useIcon ? control.glyph : control.fallback
        textFormat: Text.PlainText
        color: control.ink
        opacity: control.inkOpacity * (control.enabled ? 1 : 0.5)
        font.family: useIcon ? P.Typo.iconFamily : P.Typo.family
        font.pixelSize: useIcon ? control.glyphSize : P.Typo.caption
        font.weight: Font.Black
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
}
