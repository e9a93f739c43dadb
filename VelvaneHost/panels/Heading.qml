import QtQuick
import Velvane.Panels as P

// A heading in the window's look: white, bold, the headline size unless the owner picks another
// (font.pixelSize); one line ending in "…" unless the owner lets it wrap. Plain text always, so
// a name from the network draws as typed; read out as a heading.
Text {
    color: "white"
    textFormat: Text.PlainText
    elide: Text.ElideRight
    font.family: P.Typo.family
    font.pixelSize: P.Typo.headline
    font.weight: Font.Bold
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
