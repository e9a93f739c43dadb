import QtQuick
import QtQuick.Layouts
import Velvane.Panels as P

// One song up next in the Crowd Queue box: its score, its title over who added it, and
// "Remove from queue". A delegate of the page model's upNext list.
RowLayout {
    id: row

    required property string songId
    required property string score
    required property string title
    required property string addedBy
    required property color ink

    signal removeRequested(string songId)

    objectName: "upNext_" + row.songId
    height: 36
    spacing: 8

    P.Caption {
        objectName: "upNextScore"
        Layout.preferredWidth: 22
        text: row.score
        elide: Text.ElideNone
        color: row.ink
        font.weight: Font.Black
        Accessible.ignored: true
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        P.Caption {
            id: songTitle
            Layout.fillWidth: true
            text: row.title
            maximumLineCount: 1
            color: row.ink
            font.weight: Font.Bold
            Accessible.name: row.score + " " + songTitle.text
        }
        P.Caption {
            Layout.fillWidth: true
            text: row.addedBy
            maximumLineCount: 1
            color: row.ink
            opacity: 0.7
            font.pixelSize: P.Typo.caption2
        }
    }
    P.GlyphButton {
        objectName: "upNextRemove"
        side: 22
        glyphSize: 14
        glyph: "\ue5cd"
        fallback: "\u00D7"
        help: "Remove from queue"
        ink: row.ink
        onClicked: row.removeRequested(row.songId)
    }
}
