import QtQuick
import QtQuick.Templates as T
import Velvane.Panels as P

// A big plain button: a rounded fill behind a bold label, by default the role chooser's (at
// least 56 high, corner radius 20, title-3 black), also the host window's "START PARTY" and the
// overlay cards' buttons with their own sizes. Space, Return and Enter press it; keyboard focus
// shows a ring.
T.AbstractButton {
    id: control

    property color fill: "white"
    property color ink: "black"
    // The keyboard-focus ring: the colour that stands out on what lies behind the button (yellow
    // on the dark page); a yellow card sets its ink.
    property color focusRing: P.FocusRing.colourFor(control, control.visualFocus, P.FocusRing.revision)
    property real cornerRadius: 20
    property int minimumHeight: 56
    property int pixelSize: P.Typo.title3
    property int weight: Font.Black
    // Above and below the label.
    property real labelPadding: 12

    implicitWidth: 448
    implicitHeight: Math.max(control.minimumHeight, control.implicitContentHeight + 2 * control.labelPadding)
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    background: Rectangle {
        radius: control.cornerRadius
        color: control.fill
        opacity: control.down ? 0.85 : 1
    }

    // Beside the fill, not in it: a pressed fill's fading leaves the ring at full strength.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -4
        radius: control.cornerRadius + 4
        color: "transparent"
        border.color: control.focusRing
        border.width: 2
        visible: control.visualFocus
    }

    contentItem: Text {
        text: control.text
        color: control.ink
        font.family: P.Typo.family
        font.pixelSize: control.pixelSize
        font.weight: control.weight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        Accessible.ignored: true
    }
}
