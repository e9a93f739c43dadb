import QtQuick
import Velvane.Panels as P

// The headphone monitor's button for one channel (0 red, 1 green, 2 blue): headphones on a
// white circle while it is the monitored channel (`active`), else on a faint one. Disabled
// while the channel cannot be monitored; the reason is then its tooltip.
Item {
    id: root

    property int channel: 0
    property bool active: false
    // Why the channel cannot be monitored; empty when it can.
    property string blockedReason: ""
    property string accessibleHint: P.MonitorTexts.monitorHelp(channel, active, blockedReason)
    signal toggled()

    implicitWidth: 26
    implicitHeight: 26

    P.GlyphButton {
        objectName: "monitorButton" + root.channel
        anchors.fill: parent
        side: 26
        enabled: root.blockedReason.length === 0
        opacity: enabled ? 1 : 0.35
        glyph: "\ue310"
        fallback: "H"
        glyphSize: P.Typo.caption + 2
        fill: root.active ? "white" : Qt.rgba(1, 1, 1, 0.12)
        ink: root.active ? "black" : "white"
        help: P.MonitorTexts.monitorHelp(root.channel, root.active, root.blockedReason)
        accessibleName: P.MonitorTexts.monitorName(root.channel, root.active)
        Accessible.description: root.accessibleHint
        onClicked: root.toggled()
    }
}
