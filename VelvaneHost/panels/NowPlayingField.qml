import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane.Panels as P

// The one-line editor of a channel's "now playing" caption: a text field with a clear and a
// send button on a dark rounded plate. The field starts from `sourceText` and follows each later
// change of it that differs from what it holds (so typing is not overwritten by an echo of the
// same caption). Return and the send button each ask once to send the field's text; the owner
// cleans it and may write the cleaned text back through `text`. Clear empties the field, then
// asks the owner to clear the caption. Both buttons work on an empty field too.
Rectangle {
    id: root
    objectName: "nowPlayingField"

    property string sourceText: ""
    property alias text: field.text
    property color ink: "white"
    readonly property alias fieldHasFocus: field.activeFocus

    signal edited(string text)
    signal sendRequested(string text)
    signal clearRequested()

    function send() { root.sendRequested(field.text) }
    function clear() {
        field.text = ""
        root.clearRequested()
    }

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 20
    radius: 16
    color: Qt.rgba(0, 0, 0, 0.18)
    // The field's keyboard focus shows as a ring around the plate: it meets what lies behind
    // the plate, so its colour is the one that stands out there (the plate's dark tint only
    // adds to that).
    border.color: P.FocusRing.colourFor(root, field.activeFocus, P.FocusRing.revision)
    border.width: field.activeFocus ? 2 : 0

    onSourceTextChanged: if (field.text !== sourceText) field.text = sourceText
    Component.onCompleted: field.text = sourceText

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 8

        TextField {
            id: field
            objectName: "nowPlayingText"
            Layout.fillWidth: true
            placeholderText: "Now playing"
            placeholderTextColor: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.45)
            color: root.ink
            selectByMouse: true
            background: Item {}
            padding: 0
            font.family: P.Typo.family
            font.pixelSize: P.Typo.title3
            font.weight: Font.Black
            Accessible.name: "Now playing"
            onTextEdited: root.edited(text)
            onAccepted: root.send()
        }

        P.GlyphButton {
            objectName: "nowPlayingClear"
            glyph: "\ue888"
            fallback: "\u00D7"
            help: "Clear"
            ink: root.ink
            onClicked: root.clear()
        }

        P.GlyphButton {
            objectName: "nowPlayingSend"
            glyph: "\uf182"
            fallback: "\u2191"
            help: "Send"
            ink: root.ink
            onClicked: root.send()
        }
    }
}
