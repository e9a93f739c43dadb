import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane.Panels as P

// DJ REQUESTS: one row per DJ waiting for the host's word, with a button per channel that
// approves it there (disabled while another DJ holds that channel) and "Deny". The card shows
// four rows and scrolls inside for the rest, so a crowd of requests never pushes the channel
// cards down. The rows past the view are built too (the engine keeps only a few DJs waiting),
// so Tab reaches every row, and a row that takes the focus scrolls into view.
Rectangle {
    id: panel
    objectName: "djRequests"

    property var details: null
    readonly property var channelColours: [P.Palette.channelRed, P.Palette.channelGreen, P.Palette.channelBlue]
    readonly property var channelInks: ["white", P.Palette.greenInk, "white"]
    readonly property var channelNames: ["RED", "GREEN", "BLUE"]
    readonly property int rowHeight: P.Metrics.listRowHeight
    readonly property int rowSpacing: P.Metrics.listRowSpacing
    readonly property int visibleRows: P.Metrics.listVisibleRows
    // The model's count, current as soon as the model changes (the view's follows at its layout).
    readonly property int requestCount: details && details.djRequests ? details.djRequests.count : 0

    // Scrolls the list so the row at `index` is in view.
    function reveal(index) { list.positionViewAtIndex(index, ListView.Contain) }

    implicitWidth: 600
    implicitHeight: column.implicitHeight + 32
    radius: 20
    color: P.Palette.panel

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 10

        Text {
            text: "DJ REQUESTS"
            textFormat: Text.PlainText
            color: "white"
            opacity: 0.55
            font.family: P.Typo.family
            font.pixelSize: P.Typo.caption
            font.weight: Font.Black
            font.letterSpacing: 1.4
        }

        ListView {
            id: list
            objectName: "djRequestList"
            readonly property int shownRows: Math.min(panel.requestCount, panel.visibleRows)
            Layout.fillWidth: true
            Layout.preferredHeight: shownRows * panel.rowHeight + Math.max(0, shownRows - 1) * panel.rowSpacing
            model: panel.details ? panel.details.djRequests : null
            spacing: panel.rowSpacing
            clip: true
            interactive: panel.requestCount > panel.visibleRows
            boundsBehavior: Flickable.StopAtBounds
            cacheBuffer: 8 * (panel.rowHeight + panel.rowSpacing)
            ScrollBar.vertical: ScrollBar { policy: list.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            delegate: RowLayout {
                id: request
                required property string djId
                required property string name
                required property var channelEnabled
                required property int index
                objectName: "djRequest" + index
                width: ListView.view ? ListView.view.width : 0
                height: panel.rowHeight
                spacing: 10

                Text {
                    objectName: "djRequestName"
                    Layout.fillWidth: true
                    text: request.name
                    textFormat: Text.PlainText
                    color: "white"
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.headline
                    font.weight: Font.Black
                }
                Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
                Repeater {
                    model: 3
                    delegate: P.PlainButton {
                        required property int index
                        objectName: "djChannelButton" + index
                        text: panel.channelNames[index]
                        enabled: request.channelEnabled[index] === true
                        fill: panel.channelColours[index]
                        ink: panel.channelInks[index]
                        fontWeight: Font.Black
                        leftPadding: 10; rightPadding: 10; topPadding: 6; bottomPadding: 6
                        onActiveFocusChanged: if (activeFocus) panel.reveal(request.index)
                        onClicked: panel.details.approveDJ(request.djId, index)
                    }
                }
                P.PlainButton {
                    objectName: "djDenyButton"
                    text: "Deny"
                    fill: Qt.rgba(1, 1, 1, 0.16)
                    fontWeight: Font.Black
                    leftPadding: 10; rightPadding: 10; topPadding: 6; bottomPadding: 6
                    onActiveFocusChanged: if (activeFocus) panel.reveal(request.index)
                    onClicked: panel.details.denyDJ(request.djId)
                }
            }
        }
    }
}
