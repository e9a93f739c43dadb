import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velvane.Panels as P

// A plain button of the panels: its label (one line, or wrapping) on a rounded fill of the
// owner's choosing, no other chrome. Space, Return and Enter press it; keyboard focus shows a
// ring that stands out on the colour behind it (yellow on the dark page); `help` is its
// tooltip and accessible description. Disabled, it is dimmed.
T.AbstractButton {
    id: control

    property color fill: "transparent"
    property real radius: height / 2
    property color ink: "white"
    property real inkOpacity: 1
    property int fontSize: P.Typo.caption
    property int fontWeight: Font.Bold
    property bool wraps: false
    property int labelAlignment: Text.AlignHCenter
    // A one-line label too long for the button ends in "…" when set to Text.ElideRight.
    property int elide: Text.ElideNone
    property string help: ""
    property string accessibleName: text

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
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
        radius: control.radius
        color: control.fill
        opacity: control.down ? 0.85 : 1
    }

    // Beside the fill, not in it: a pressed fill's fading leaves the ring at full strength.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: control.radius + 3
        color: "transparent"
        border.color: P.FocusRing.colourFor(control, control.visualFocus, P.FocusRing.revision)
        border.width: 2
        visible: control.visualFocus
    }

    contentItem: Text {
        text: control.text
        color: control.ink
        opacity: control.inkOpacity
        font.family: P.Typo.family
        font.pixelSize: control.fontSize
        font.weight: control.fontWeight
        horizontalAlignment: control.labelAlignment
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        wrapMode: control.wraps ? Text.Wrap : Text.NoWrap
        maximumLineCount: control.wraps ? 100 : 1
        elide: control.wraps ? Text.ElideNone : control.elide
        Accessible.ignored: true
    }
}
