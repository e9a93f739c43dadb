import QtQuick
import QtQuick.Layouts
import Velvane.Panels as P

// A row of a card or form: its text on the left (with an optional caption under it), taking the
// width left over, and its actions (buttons, a switch) on the right, centred on the text.
RowLayout {
    id: row

    property alias text: label.text
    property alias caption: note.text
    property alias label: label
    default property alias actions: actionsRow.data

    spacing: 12

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        P.BodyText {
            id: label
            Layout.fillWidth: true
            wrapMode: Text.NoWrap
        }
        P.Caption {
            id: note
            Layout.fillWidth: true
            visible: text.length > 0
            wrapMode: Text.Wrap
        }
    }

    RowLayout {
        id: actionsRow
        Layout.alignment: Qt.AlignVCenter
        spacing: 6
    }
}
