import QtQuick
import QtQuick.Layouts
import Velvane.Panels as P

// A card in the window's look: the panel colour on rounded corners, an optional header row (the
// section label `title` on the left, `headerActions` on the right) above the content, which is
// laid out as a column (children take Layout.* hints) inside `padding`.
Rectangle {
    id: card

    property string title: ""
    property int padding: 16
    property alias spacing: body.spacing
    // Items shown at the right end of the header row (buttons, a count, a toggle).
    property alias headerActions: actions.data
    default property alias content: body.data

    implicitWidth: column.implicitWidth + 2 * card.padding
    implicitHeight: column.implicitHeight + 2 * card.padding
    radius: 20
    color: P.Palette.panel

    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 8

        RowLayout {
            objectName: "cardHeader"
            Layout.fillWidth: true
            visible: card.title.length > 0 || actions.children.length > 0
            spacing: 8

            P.Caption {
                label: true
                text: card.title
                visible: text.length > 0
                Layout.fillWidth: true
            }
            Item {
                Layout.fillWidth: true
                visible: card.title.length === 0
            }
            RowLayout {
                id: actions
                spacing: 6
            }
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 8
        }
    }
}
