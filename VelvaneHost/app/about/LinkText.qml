import QtQuick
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
    Accessible.name: link.text
    Accessible.description: link.address
    Accessible.onPressAction: link.open()

    function open() { Qt.openUrlExternally(link.address) }

    Keys.onReturnPressed: link.open()
    Keys.onEnterPressed: link.open()
    Keys.onSpacePressed: link.open()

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
