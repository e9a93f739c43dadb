pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The channel page's source box: for the Crowd Queue, the library folder, the song playing with
// "Skip" and every song up next (each removable); for the Sync Check, its one line. Absent,
// taking no room, for any other source.
ColumnLayout {
    id: box

    required property V.HostChannelPageModel pm
    // The page's channel controls, whose folder panel "choose the library" opens.
    required property P.ChannelControls folderControls
    required property color ink

    readonly property bool crowdQueue: box.pm.sourceBox === "crowdQueue"

    visible: box.crowdQueue || box.pm.sourceBox === "syncCheck"
    spacing: 0

    // On a card of its own: black at 0.12 over the page's colour.
    P.Card {
        id: queueCard
        objectName: "crowdQueueBox"
        visible: box.crowdQueue
        Layout.fillWidth: true
        padding: 10
        radius: 14
        color: Qt.rgba(0, 0, 0, 0.12)
        Accessible.role: Accessible.Grouping
        Accessible.name: "Crowd Queue"

        P.PlainButton {
            radius: 8
            padding: 2
            objectName: "crowdQueueLibrary"
            Layout.maximumWidth: queueCard.width - 2 * queueCard.padding
            text: box.pm.libraryLabel
            ink: box.ink
            fontWeight: Font.Bold
            onClicked: box.folderControls.chooseMusicFolder()
        }

        RowLayout {
            objectName: "crowdQueueNowPlaying"
            visible: box.pm.hasNowPlaying
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                P.BodyText {
                    objectName: "crowdQueueNowTitle"
                    Layout.fillWidth: true
                    text: box.pm.nowPlayingTitle
                    wrapMode: Text.NoWrap
                    maximumLineCount: 1
                    color: box.ink
                    font.pixelSize: P.Typo.subheadline
                    font.weight: Font.Black
                }
                P.Caption {
                    objectName: "crowdQueueNowLine"
                    Layout.fillWidth: true
                    text: box.pm.nowPlayingLine
                    maximumLineCount: 1
                    color: box.ink
                    opacity: 0.75
                }
            }
            P.PlainButton {
                radius: 8
                padding: 2
                objectName: "crowdQueueSkip"
                Layout.alignment: Qt.AlignTop
                text: "Skip"
                ink: box.ink
                fontWeight: Font.Black
                onClicked: box.pm.skipNowPlaying()
            }
        }

        // Every song up next, in play order; built lazily, so a long queue scrolls in its
        // own list past the first ten.
        ListView {
            id: upNextList
            objectName: "upNextList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(count, 10) * 36
            visible: count > 0
            clip: true
            interactive: count > 10
            boundsBehavior: Flickable.StopAtBounds
            model: box.crowdQueue ? box.pm.upNext : null
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AlwaysOn
                visible: upNextList.interactive
            }
            delegate: V.ChannelUpNextRow {
                width: upNextList.width - (upNextList.interactive ? 12 : 0)
                ink: box.ink
                onRemoveRequested: (songId) => box.pm.removeFromQueue(songId)
            }
        }
    }

    P.Caption {
        objectName: "syncCheckLine"
        visible: box.pm.sourceBox === "syncCheck"
        Layout.fillWidth: true
        text: box.pm.syncCheckLine
        elide: Text.ElideNone
        color: box.ink
        opacity: 0.7
        font.weight: Font.DemiBold
    }
}
