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

    required property QtObject details
    readonly property bool empty: !details || details.guests.count === 0

    // Column titles and widths, in order.
    readonly property var columns: [
        { title: "Guest", width: 190 }, { title: "Channel", width: 70 }, { title: "Offset", width: 90 },
        { title: "RTT", width: 80 }, { title: "Lost %", width: 56 }, { title: "Buffer", width: 70 },
        { title: "Link", width: 80 }, { title: "Delay", width: 80 }, { title: "Route", width: 120 },
        { title: "Quality", width: 220 }
    ]
    readonly property real rowHeight: 36

    implicitHeight: empty ? 80 : Math.max(140, Math.min(header.height + list.contentHeight, 360))

    Text {
        objectName: "guestTableWaiting"
        anchors.centerIn: parent
        visible: table.empty
        text: table.details ? table.details.waitingText : ""
        textFormat: Text.PlainText
        color: P.Palette.mutedText
        font.family: P.Typo.family
        font.pixelSize: P.Typo.body
    }

    Row {
        id: header
        objectName: "guestTableHeader"
        visible: !table.empty
        height: 24
        Repeater {
            model: table.columns
            delegate: Text {
                required property var modelData
                width: modelData.width
                height: header.height
                text: modelData.title
                textFormat: Text.PlainText
                color: P.Palette.mutedText
                verticalAlignment: Text.AlignVCenter
                font.family: P.Typo.family
                font.pixelSize: P.Typo.caption
                font.weight: Font.Bold
            }
        }
    }

    // One cell: one line, cut at its end.
    // Names of either direction start at the column's left edge.
    component Cell: Text {
        property bool mono: false
        height: table.rowHeight
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        color: "white"
        elide: Text.ElideRight
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
        font.family: mono ? "monospace" : P.Typo.family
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
        model: table.details ? table.details.guests : null
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}

        delegate: Row {
            id: row
            required property int index
            required property string guestId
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
            objectName: "guestRow" + index
            height: table.rowHeight

            Column {
                width: table.columns[0].width
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Text {
                    objectName: "guestName"
                    width: parent.width - 8
                    horizontalAlignment: Text.AlignLeft
                    text: row.name
                    textFormat: Text.PlainText
                    color: "white"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.callout
                }
                Text {
                    objectName: "guestVersion"
                    visible: row.versionLine.length > 0
                    text: row.versionLine
                    textFormat: Text.PlainText
                    color: P.Palette.mutedText
                    font.family: "monospace"
                    font.pixelSize: P.Typo.caption2
                }
            }
            Cell { objectName: "guestChannel"; width: table.columns[1].width; text: row.channel }
            Cell { objectName: "guestOffset"; width: table.columns[2].width; text: row.offset; mono: true }
            Cell { objectName: "guestRtt"; width: table.columns[3].width; text: row.rtt; mono: true }
            Cell { objectName: "guestLost"; width: table.columns[4].width; text: row.lost; mono: true }
            Cell { objectName: "guestBuffer"; width: table.columns[5].width; text: row.buffer; mono: true }
            Cell { objectName: "guestLink"; width: table.columns[6].width; text: row.link }
            Cell { objectName: "guestDelay"; width: table.columns[7].width; text: row.delay; mono: true }
            Cell { objectName: "guestRoute"; width: table.columns[8].width; text: row.route }
            Text {
                id: qualityCell
                objectName: "guestQuality"
                width: table.columns[9].width
                height: table.rowHeight
                text: row.quality
                textFormat: Text.PlainText
                color: "white"
                elide: Text.ElideRight
                maximumLineCount: 1
                verticalAlignment: Text.AlignVCenter
                font.family: "monospace"
                font.pixelSize: P.Typo.caption
                ToolTip.visible: qualityHover.hovered
                ToolTip.text: table.details ? table.details.qualityHelp : ""
                ToolTip.delay: 600
                HoverHandler { id: qualityHover }
            }
        }
    }
}
