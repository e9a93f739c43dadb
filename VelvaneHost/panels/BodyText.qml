import QtQuick
import Velvane.Panels as P

// Running text in the window's look: white at the body size, wrapping at the width it is given
// (one line ending in "…" when the owner sets wrapMode to Text.NoWrap). Plain text always, so a
// name from the network draws as typed.
Text {
    color: "white"
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    elide: Text.ElideRight
    font.family: P.Typo.family
    font.pixelSize: P.Typo.body
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
