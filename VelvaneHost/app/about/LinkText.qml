import QtQuick
import Velvane as V
import Velvane.Panels as P

// An underlined link on a line of its own; a tap, Return or Space opens its address.
Text {
    id: link

    property string address

    color: P.Palette.channelBlue
    font.underline: true
    textFormat: Text.PlainText
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.description: address
    Accessible.onPressAction: link.open()

    function open() { Qt.openUrlExternally(address) }

    Keys.onReturnPressed: open()
    Keys.onEnterPressed: open()
    Keys.onSpacePressed: open()

    TapHandler { onTapped: link.open() }
    HoverHandler { cursorShape: Qt.PointingHandCursor }

    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 4
        color: "transparent"
        border.color: P.Palette.yellow
        border.width: 2
        visible: link.activeFocus
    }
}
