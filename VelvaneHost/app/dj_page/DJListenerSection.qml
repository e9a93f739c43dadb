import QtQuick
import Velvane as V
import Velvane.Panels as P

// The booth's listener cards on a card of their own; the grid grows with the listeners.
Rectangle {
    id: section
    objectName: "djListenerSection"

    required property V.DJPageModel dj
    required property color ink
    required property bool live

    implicitHeight: djListenerGrid.implicitHeight + 24
    radius: 16
    color: Qt.rgba(0, 0, 0, 0.12)

    P.ListenerGrid {
        id: djListenerGrid
        objectName: "djListenerGrid"
        x: 12
        y: 12
        width: section.width - 24
        booth: true
        model: section.dj.channelGuests
        resyncEveryoneEnabled: section.dj.resyncEveryoneEnabled
        containerName: P.ListenerTexts.containerName(section.dj.channel)
        live: section.live
        reduceMotion: V.App.reduceMotion
        ink: section.ink
        onMuteToggled: (guestId) => section.dj.toggleGuestMute(guestId)
        onResyncRequested: (guestId) => section.dj.resyncGuest(guestId)
        onKickRequested: (guestId) => section.dj.kickGuest(guestId)
        onResyncEveryoneRequested: section.dj.resyncEveryone()
    }
}
