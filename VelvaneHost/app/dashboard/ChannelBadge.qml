import QtQuick
import QtQuick.Controls
import Velvane.Panels as P

// A small round badge of a channel column (mute, solo, headphones): a glyph on a 22 x 22
// circle, with its tooltip and accessible name. Not a control: it only reports.
Item {
    id: badge

    property string glyph: ""
    property string iconGlyph: ""  // the icon font's glyph, when the font is installed
    property color circle: "white"
    property color ink: "black"
    property string help: ""
    property string accessibleName: ""

    implicitWidth: 22
    implicitHeight: 22
    Accessible.role: Accessible.StaticText
    Accessible.name: badge.accessibleName
    Accessible.description: badge.help

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: badge.circle
    }

    Text {
        id: glyphText
        anchors.centerIn: parent
        readonly property bool useIcon: badge.iconGlyph.length > 0 && P.Typo.iconFamily.length > 0
        text: glyphText.useIcon ? badge.iconGlyph : badge.glyph
        color: badge.ink
        font.family: glyphText.useIcon ? P.Typo.iconFamily : P.Typo.family
        font.pixelSize: glyphText.useIcon ? 14 : P.Typo.caption2
        font.weight: Font.Black
        textFormat: Text.PlainText
        Accessible.ignored: true
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && badge.help.length > 0
    ToolTip.text: badge.help
    ToolTip.delay: 600
}
