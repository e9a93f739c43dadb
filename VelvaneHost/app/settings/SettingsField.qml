import QtQuick
import QtQuick.Controls
import Velvane.Panels as P

// A text field of the Settings window in the window's look: white text on the raised panel
// colour, the muted placeholder, and a yellow ring while it has the keys. Its placeholder is its
// accessible name.
TextField {
    id: field

    selectByMouse: true
    color: "white"
    placeholderTextColor: P.Palette.mutedText
    selectionColor: P.Palette.yellow
    selectedTextColor: P.Palette.yellowInk
    font.family: P.Typo.family
    font.pixelSize: P.Typo.body
    leftPadding: 10
    rightPadding: 10
    Accessible.name: field.placeholderText
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 32
        radius: 8
        color: P.Palette.panelRaised
        border.color: field.activeFocus ? P.Palette.yellow : Qt.rgba(1, 1, 1, 0.12)
        border.width: field.activeFocus ? 2 : 1
    }
}
