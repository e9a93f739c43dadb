import QtQuick
import Velvane.Panels as P

// Mutes one channel (0 red, 1 green, 2 blue) in the host's headphones only: a slashed speaker
// on a black circle while muted (`active`), else on a faint one. Never disabled.
Item {
    id: root

    property int channel: 0
    property bool active: false
    // The glyph's colour while not muted: the ink of what the button sits on.
    property color ink: "white"
    // The strip's size and faint circle by default; the channel page's are 32 on black 0.18.
    property int side: 26
    property int glyphSize: P.Typo.caption + 4
    property color idleFill: Qt.rgba(1, 1, 1, 0.12)
    property string accessibleHint: P.MonitorTexts.muteHelp(channel, active)
    signal toggled()

    implicitWidth: side
    implicitHeight: side

    P.GlyphButton {
        objectName: "monitorMuteButton" + root.channel
        anchors.fill: parent
        side: root.side
        glyphSize: root.glyphSize
        glyph: "\ue04f"
        fallback: "M"
        fill: root.active ? "black" : root.idleFill
        ink: root.active ? "white" : root.ink
        help: P.MonitorTexts.muteHelp(root.channel, root.active)
        accessibleName: P.MonitorTexts.muteName(root.channel, root.active)
        Accessible.description: root.accessibleHint
        onClicked: root.toggled()
    }
}
