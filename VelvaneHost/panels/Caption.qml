import QtQuick
import Velvane.Panels as P

// A caption in the window's look: the muted colour at the caption size, one line ending in "…"
// unless the owner lets it wrap. `label` makes it a card's section label instead: white, black
// weight, spaced capitals, dimmed ("SYNC", "REQUESTS"). Plain text always.
Text {
    id: caption

    property bool label: false

    color: caption.label ? "white" : P.Palette.mutedText
    opacity: caption.label ? 0.55 : 1
    textFormat: Text.PlainText
    elide: Text.ElideRight
    font.family: P.Typo.family
    font.pixelSize: P.Typo.caption
    font.weight: caption.label ? Font.Black : Font.Normal
    font.letterSpacing: caption.label ? 1.6 : 0
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
