import QtQuick
import Velvane.Panels as P

// The way to the sync and connection tools: a gear on a faint circle, with a small yellow
// badge while the owner's sync warning holds. The badge sits over the corner and never changes
// the button's size. The owner opens the panel on clicked().
Item {
    id: root
    objectName: "syncToolsButton"

    property bool warned: false
    signal clicked()

    // Puts the keyboard on the gear (when the panel it opened closes).
    function focusButton() {
        gear.forceActiveFocus(Qt.TabFocusReason)
    }

    implicitWidth: gear.implicitWidth
    implicitHeight: gear.implicitHeight

    P.GlyphButton {
        id: gear
        objectName: "syncToolsGear"
        anchors.fill: parent
        glyphSize: P.Typo.caption + 4
        side: 28
        fill: Qt.rgba(1, 1, 1, 0.14)
        glyph: "\ue8b8"
        fallback: "\u2699"
        help: P.SyncToolsTexts.panelTitle
        accessibleName: P.SyncToolsTexts.panelTitle
        onClicked: root.clicked()
    }

    Rectangle {
        objectName: "syncToolsBadge"
        visible: root.warned
        width: 8
        height: 8
        radius: 4
        x: root.width - width + 1
        y: -1
        color: P.Palette.yellow
        Accessible.ignored: true
    }
}
