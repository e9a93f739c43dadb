import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velvane.Panels as P

// The channel page's headphone monitor button: a headphones glyph in a 32 x 32 circle, filled
// white with a black glyph while this channel is heard, else outlined in the page's ink; while
// another channel is heard, a dot of that channel's colour at the lower right. Disabled (with
// the reason as its help) when the channel cannot be monitored.
T.AbstractButton {
    id: control

    property bool monitoring: false
    property int dot: -1
    property color ink: "white"
    property string help: ""
    property string accessibleName: ""

    implicitWidth: 32
    implicitHeight: 32
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.description: help
    Accessible.onPressAction: control.clicked()
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    // The help shows on a disabled button too: it says why.
    HoverHandler { id: hover; enabled: true }
    ToolTip.visible: help.length > 0 && hover.hovered
    ToolTip.text: help
    ToolTip.delay: 600

    background: Rectangle {
        radius: width / 2
        color: control.monitoring ? "white" : "transparent"
        border.width: 1.5
        border.color: control.monitoring ? "transparent" : Qt.rgba(control.ink.r, control.ink.g, control.ink.b, 0.45)
        opacity: control.enabled ? 1 : 0.5
    }

    // Beside the outline, not in it: the outline's dimming leaves the ring at full strength.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -4
        radius: width / 2
        color: "transparent"
        border.color: P.FocusRing.colourFor(control, control.visualFocus, P.FocusRing.revision)
        border.width: 2
        visible: control.visualFocus
    }

    contentItem: Item {
        Text {
            anchors.centerIn: parent
            readonly property bool useIcon: P.Typo.iconFamily.length > 0
            text: useIcon ? (control.monitoring ? "\ue310" : "\uf01f") : "H"
            textFormat: Text.PlainText
            color: control.monitoring ? "black" : control.ink
            opacity: control.enabled ? 1 : 0.5
            font.family: useIcon ? P.Typo.iconFamily : P.Typo.family
            font.pixelSize: useIcon ? 18 : P.Typo.body
            font.weight: Font.Bold
            Accessible.ignored: true
        }
        Rectangle {
            objectName: "monitorDot"
            visible: !control.monitoring && control.dot >= 0
            width: 8
            height: 8
            radius: 4
            x: parent.width - width + 1
            y: parent.height - height + 1
            color: P.ListenerTexts.brightColour(Math.max(0, control.dot))
            Accessible.ignored: true
        }
    }
}
