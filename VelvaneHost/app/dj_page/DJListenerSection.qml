import QtQuick
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The booth's listener cards on a card of their own (black at 0.12 over the page's colour);
// the grid grows with the listeners.
P.Card {
    id: section
    objectName: "djListenerSection"

    required property V.DJPageModel dj
    required property color ink
    required property bool live

    padding: 12
    radius: 16
    color: Qt.rgba(0, 0, 0, 0.12)

    // The grid takes the card's width and gives its height: its rows follow the width, which a
    // layout would set only after asking for the height.
    Item {
        id: holder
        Layout.fillWidth: true
        implicitHeight: djListenerGrid.implicitHeight

        P.ListenerGrid {
            id: djListenerGrid
            objectName: "djListenerGrid"
            width: holder.width
            booth: true
            model: section.dj.channelGuests
            resyncEveryoneEnabled: section.dj.crowd.resyncEveryoneEnabled
            containerName: P.ListenerTexts.containerName(section.dj.role.channel)
            live: section.live
            reduceMotion: V.App.reduceMotion
            ink: section.ink
            onMuteToggled: (guestId) => section.dj.toggleGuestMute(guestId)
            onResyncRequested: (guestId) => section.dj.resyncGuest(guestId)
            onKickRequested: (guestId) => section.dj.kickGuest(guestId)
            onResyncEveryoneRequested: section.dj.resyncEveryone()
        }
    }
}
