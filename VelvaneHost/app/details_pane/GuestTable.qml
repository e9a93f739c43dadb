pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velvane as V
import Velvane.Panels as P

// Every connected guest with its link and playback figures, one lazily built row per guest
// (rows keep their place by guest id while the figures change), or the waiting line while
// nobody is connected. The cells come finished from the details pane's model.
Item {
    id: table
    objectName: "guestTable"

    required property V.HostDetailsPaneModel details
    readonly property bool empty: table.details.guests.count === 0

    // Column titles and widths, in order.
    readonly property list<string> titles: ["Guest", "Channel", "Offset", "RTT", "Lost %", "Buffer", "Link",
                                            "Delay", "Route", "Quality"]
    readonly property list<int> widths: [190, 70, 90, 80, 56, 70, 80, 80, 120, 220]
    readonly property real rowHeight: 36

    implicitHeight: table.empty ? 80 : Math.max(140, Math.min(header.height + list.contentHeight, 360))

    P.BodyText {
        objectName: "guestTableWaiting"
        anchors.centerIn: parent
        visible: table.empty
        text: table.details.waitingText
        wrapMode: Text.NoWrap
        color: P.Palette.mutedText
    }

    Row {
        id: header
        objectName: "guestTableHeader"
        visible: !table.empty
        height: 24
        Repeater {
            model: table.titles
            delegate: P.Caption {
                id: headerCell
                required property string modelData
                required property int index
                width: table.widths[headerCell.index]
                height: header.height
                text: headerCell.modelData
                elide: Text.ElideNone
                verticalAlignment: Text.AlignVCenter
                font.weight: Font.Bold
            }
        }
    }

    // One cell: one line, cut at its end.
    // Names of either direction start at the column's left edge.
    component Cell: P.BodyText {
        id: cell
        property bool mono: false
        height: cell.parent ? cell.parent.height : 0
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
        font.family: cell.mono ? "monospace" : P.Typo.family
        font.pixelSize: P.Typo.callout
    }

    ListView {
        id: list
        objectName: "guestTableRows"
        visible: !table.empty
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: table.details.guests
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}

        delegate: Row {
            id: row
            required property int index
            required property string name
            required property string versionLine
            required property string channel
            required property string offset
            required property string rtt
            required property string lost
            required property string buffer
            required property string link
            required property string delay
            required property string route
            required property string quality
            objectName: "guestRow" + row.index
            height: table.rowHeight

            Column {
                id: nameColumn
                width: table.widths[0]
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                P.BodyText {
                    objectName: "guestName"
                    width: nameColumn.width - 8
                    horizontalAlignment: Text.AlignLeft
                    text: row.name
                    wrapMode: Text.NoWrap
                    maximumLineCount: 1
                    font.pixelSize: P.Typo.callout
                }
                P.Caption {
                    objectName: "guestVersion"
                    visible: row.versionLine.length > 0
                    text: row.versionLine
                    elide: Text.ElideNone
                    font.family: "monospace"
                    font.pixelSize: P.Typo.caption2
                }
            }
            Cell { objectName: "guestChannel"; width: table.widths[1]; text: row.channel }
            Cell { objectName: "guestOffset"; width: table.widths[2]; text: row.offset; mono: true }
            Cell { objectName: "guestRtt"; width: table.widths[3]; text: row.rtt; mono: true }
            Cell { objectName: "guestLost"; width: table.widths[4]; text: row.lost; mono: true }
            Cell { objectName: "guestBuffer"; width: table.widths[5]; text: row.buffer; mono: true }
            Cell { objectName: "guestLink"; width: table.widths[6]; text: row.link }
            Cell { objectName: "guestDelay"; width: table.widths[7]; text: row.delay; mono: true }
            Cell { objectName: "guestRoute"; width: table.widths[8]; text: row.route }
            Cell {
                id: qualityCell
                objectName: "guestQuality"
                width: table.widths[9]
                text: row.quality
                mono: true
                font.pixelSize: P.Typo.caption
                ToolTip.visible: qualityHover.hovered
                ToolTip.text: table.details.qualityHelp
                ToolTip.delay: 600
                HoverHandler { id: qualityHover }
            }
        }
    }
}
