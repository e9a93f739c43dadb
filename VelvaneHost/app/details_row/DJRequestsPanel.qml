pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// DJ REQUESTS: one row per DJ waiting for the host's word, with a button per channel that
// approves it there (disabled while another DJ holds that channel) and "Deny". The card shows
// four rows and scrolls inside for the rest, so a crowd of requests never pushes the channel
// cards down. The rows past the view are built too (the engine keeps only a few DJs waiting),
// so Tab reaches every row, and a row that takes the focus scrolls into view.
P.Card {
    id: panel
    objectName: "djRequests"

    required property V.HostDetailsRowModel details
    readonly property int rowHeight: P.Metrics.listRowHeight
    readonly property int rowSpacing: P.Metrics.listRowSpacing
    readonly property int visibleRows: P.Metrics.listVisibleRows
    // The model's count, current as soon as the model changes (the view's follows at its layout).
    readonly property int requestCount: panel.details.djRequests.count

    // Scrolls the list so the row at `index` is in view.
    function reveal(index: int) { list.positionViewAtIndex(index, ListView.Contain) }

    implicitWidth: 600
    spacing: 10
    title: "DJ REQUESTS"
    titleTracking: 1.4

    ListView {
        id: list
        objectName: "djRequestList"
        readonly property int shownRows: Math.min(panel.requestCount, panel.visibleRows)
        Layout.fillWidth: true
        Layout.preferredHeight: list.shownRows * panel.rowHeight + Math.max(0, list.shownRows - 1) * panel.rowSpacing
        model: panel.details.djRequests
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
            // Whether the DJ may take each channel (RED, GREEN, BLUE): the model's JS array of
            // three bools.
            required property var channelEnabled
            required property int index
            objectName: "djRequest" + request.index
            width: list.width
            height: panel.rowHeight
            spacing: 10

            P.BodyText {
                objectName: "djRequestName"
                Layout.fillWidth: true
                text: request.name
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                font.pixelSize: P.Typo.headline
                font.weight: Font.Black
            }
            Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
            Repeater {
                model: panel.details.channelNames
                delegate: P.PlainButton {
                    id: channelButton
                    required property string modelData
                    required property int index
                    objectName: "djChannelButton" + channelButton.index
                    text: channelButton.modelData
                    enabled: request.channelEnabled[channelButton.index] === true
                    fill: channelButton.index === 1 ? P.Palette.channelGreen
                        : channelButton.index === 2 ? P.Palette.channelBlue : P.Palette.channelRed
                    ink: channelButton.index === 1 ? P.Palette.greenInk : "white"
                    fontWeight: Font.Black
                    leftPadding: 10; rightPadding: 10; topPadding: 6; bottomPadding: 6
                    onActiveFocusChanged: if (channelButton.activeFocus) panel.reveal(request.index)
                    onClicked: panel.details.approveDJ(request.djId, channelButton.index)
                }
            }
            P.PlainButton {
                id: denyButton
                objectName: "djDenyButton"
                text: "Deny"
                // An opaque grey (white level 0.16), not white laid over the card.
                fill: Qt.rgba(0.16, 0.16, 0.16, 1)
                fontWeight: Font.Black
                leftPadding: 10; rightPadding: 10; topPadding: 6; bottomPadding: 6
                onActiveFocusChanged: if (denyButton.activeFocus) panel.reveal(request.index)
                onClicked: panel.details.denyDJ(request.djId)
            }
        }
    }
}
