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
    // Above and below the content, where it differs from the sides.
    property int verticalPadding: card.padding
    // The title's letter spacing (1.6 unless the card's caption is set tighter).
    property real titleTracking: 1.6
    // Between the header row and the content (the content's own spacing unless set).
    property int headerGap: body.spacing
    property alias spacing: body.spacing
    // Items shown at the right end of the header row (buttons, a count, a toggle).
    property alias headerActions: actions.data
    default property alias content: body.data

    implicitWidth: column.implicitWidth + 2 * card.padding
    implicitHeight: column.implicitHeight + 2 * card.verticalPadding
    radius: 20
    color: P.Palette.panel

    ColumnLayout {
        id: column
        x: card.padding
        y: card.verticalPadding
        width: card.width - 2 * card.padding
        spacing: card.headerGap

        RowLayout {
            objectName: "cardHeader"
            Layout.fillWidth: true
            visible: card.title.length > 0 || actions.children.length > 0
            spacing: 8

            P.Caption {
                label: true
                text: card.title
                font.letterSpacing: card.titleTracking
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
