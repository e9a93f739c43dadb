pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane.Panels as P

// The listeners of one channel: "ON THIS CHANNEL" with "Resync everyone" (only with the action
// and at least one listener; dimmed and disabled while the owner says it may not be pressed),
// then a lazily built grid of listener cards in adaptive columns at least 108 wide, or "Waiting
// for listeners…" when nobody listens. On the channel page (the default) the grid stops at
// `maxListHeight` and scrolls beyond; in the DJ booth (`booth`) the header and waiting line
// take the booth's look and the grid grows with its rows (the host sends at most 255).
// At most one card shows its back; the grid keeps which one by guest id, so it survives the
// model's updates of that row and of the others.
ColumnLayout {
    id: grid
    objectName: "listenerGrid"

    // Roles: guestId, name, quality ("good"/"fair"/"poor"), muted, versionLine ("" for none).
    required property P.KeyedListModel model
    property bool resyncEveryoneEnabled: true
    property bool hasResyncEveryone: true
    property bool hasMute: true
    property bool hasResync: true
    property bool hasKick: true
    property string containerName: ""
    property bool live: false
    property bool reduceMotion: false
    property bool booth: false
    // A JS object: the section's look (ListenerTexts.sectionLook).
    readonly property var look: P.ListenerTexts.sectionLook(booth, live)
    readonly property bool grows: look.maxListHeight < 0
    property real maxListHeight: grows ? Infinity : look.maxListHeight
    property color ink: "white"
    // The guest whose card shows its back ("" none).
    property string flippedId: ""

    signal muteToggled(string guestId)
    signal resyncRequested(string guestId)
    signal kickRequested(string guestId)
    signal resyncEveryoneRequested()

    readonly property int guestCount: grid.model.count
    readonly property alias view: cards

    function toggle(guestId) { flippedId = P.ListenerTexts.toggledFlipped(flippedId, guestId) }

    spacing: look.rowSpacing
    Accessible.role: Accessible.Grouping
    Accessible.name: containerName

    RowLayout {
        Layout.fillWidth: true
        P.Caption {
            objectName: "listenerHeader"
            text: P.ListenerTexts.onThisChannel
            elide: Text.ElideNone
            color: grid.ink
            opacity: grid.look.headerOpacity
            font.pixelSize: grid.look.headerCaption2 ? P.Typo.caption2 : P.Typo.caption
            font.weight: Font.Black
            font.letterSpacing: grid.look.headerTracking
            Accessible.role: Accessible.Heading
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
        P.PlainButton {
            radius: 8
            padding: 2
            objectName: "resyncEveryone"
            visible: P.ListenerTexts.showsResyncEveryone(grid.hasResyncEveryone, grid.guestCount)
            enabled: grid.resyncEveryoneEnabled
            text: P.ListenerTexts.resyncEveryone
            help: P.ListenerTexts.resyncEveryone
            ink: grid.ink
            // The label dims, never the focus ring.
            opacity: 1
            inkOpacity: P.ListenerTexts.resyncEveryoneOpacity(grid.resyncEveryoneEnabled)
            fontSize: P.Typo.caption2
            fontWeight: Font.Black
            onClicked: grid.resyncEveryoneRequested()
        }
    }

    // The cells take the 6 between columns on their right, so the grid runs 6 past the column's
    // edge and each card is its cell less 6.
    Item {
        visible: grid.guestCount > 0
        Layout.fillWidth: true
        Layout.preferredHeight: visible ? Math.min(grid.maxListHeight, cards.rows * cards.cellHeight) : 0

        GridView {
            id: cards
            objectName: "listenerCards"
            readonly property int columns: P.ListenerTexts.gridColumns(width - 6)
            readonly property int rows: Math.ceil(count / Math.max(1, columns))
            width: parent.width + 6
            height: parent.height
            clip: true
            model: grid.model
            cellWidth: Math.floor(width / Math.max(1, columns))
            cellHeight: 58
            boundsBehavior: Flickable.StopAtBounds
            // Grown to its rows it has nothing to scroll: the page around it scrolls.
            interactive: !grid.grows
            keyNavigationEnabled: true
            activeFocusOnTab: false
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AlwaysOn
                visible: cards.contentHeight > cards.height
            }

            delegate: Item {
                id: cell
                required property string guestId
                required property string name
                required property string quality
                required property bool muted
                required property string versionLine
                width: cards.cellWidth
                height: cards.cellHeight
                P.ListenerCard {
                    x: 0
                    width: cell.width - 6
                    height: 52
                    guestId: cell.guestId
                    name: cell.name
                    quality: cell.quality
                    muted: cell.muted
                    versionLine: cell.versionLine
                    flipped: grid.flippedId.length > 0 && grid.flippedId === cell.guestId
                    reduceMotion: grid.reduceMotion
                    hasMute: grid.hasMute
                    hasResync: grid.hasResync
                    hasKick: grid.hasKick
                    ink: grid.ink
                    onToggleRequested: grid.toggle(cell.guestId)
                    onMuteRequested: grid.muteToggled(cell.guestId)
                    onResyncRequested: grid.resyncRequested(cell.guestId)
                    onKickRequested: grid.kickRequested(cell.guestId)
                }
            }
        }
    }

    P.Caption {
        objectName: "waitingForListeners"
        visible: grid.guestCount === 0
        Layout.fillWidth: true
        Layout.minimumHeight: 28
        text: P.ListenerTexts.waitingForListeners
        elide: Text.ElideNone
        verticalAlignment: Text.AlignVCenter
        color: grid.ink
        opacity: grid.look.waitingOpacity
        font.weight: Font.Bold
    }
}
