pragma ComponentBehavior: Bound

import QtQuick
import QtQml.Models
import QtQuick.Controls
import Velvane.Panels as P

// A channel's source menu: a capsule label (the source's short title, or the live pill) that
// opens the menu of sources, test tracks, the Crowd Queue, a file and the DJs; the items are
// built from the host each time it opens. Space, Return or Enter opens it, arrows move, Escape
// closes; keyboard focus shows the buttons' ring. The menu stays inside the window.
// `channel` 0 red, 1 green, 2 blue.
Item {
    id: root
    objectName: "channelSourceMenu"
    // The window's model, a ChannelControlsHost with the controls' reads (see ChannelControls).
    required property QtObject host
    required property int channel
    property bool live: false
    property string menuStyle: "compact"  // or "livePill"
    signal showHowToJoin()

    // A JS object {shortTitle, fullTitle, accessibleName, live, items}, read afresh on each change.
    readonly property var info: controls.revision >= 0 ? controls.sourceMenu(root.channel) : ({})
    readonly property string labelText: menuStyle === "livePill" ? (live ? "\u25CF LIVE" : "OFF") : (info.shortTitle || "")
    readonly property color ink: !live ? P.Palette.mutedText : (channel === 1 ? P.Palette.greenInk : "white")
    // A JS array of {kind, title, action}, taken when the menu opens.
    property var items: []

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    P.ChannelControls {
        id: controls
        host: root.host
        onAssignDJPopoverRequested: popover.open()
    }
    P.ChannelFilePanels { controls: controls }

    P.PlainButton {
        id: button
        objectName: "sourceMenuButton"
        accessibleName: root.info.accessibleName || "Channel source"
        Accessible.role: Accessible.ButtonMenu
        leftPadding: root.menuStyle === "livePill" ? 12 : 8
        rightPadding: leftPadding
        topPadding: 6; bottomPadding: 6
        fill: Qt.rgba(0, 0, 0, 0.18)
        contentItem: Row {
            spacing: 4
            Text {
                objectName: "sourceMenuLabel"
                text: root.labelText
                textFormat: Text.PlainText
                color: root.ink
                font.pixelSize: P.Typo.caption
                font.family: P.Typo.family
                font.bold: true
                maximumLineCount: 1
            }
            Text {
                visible: root.menuStyle !== "livePill"
                text: "\u2195"
                textFormat: Text.PlainText
                color: root.ink
                font.pixelSize: P.Typo.caption
                font.family: P.Typo.family
                font.bold: true
            }
        }
        onClicked: root.openMenu()
    }

    function openMenu() {
        root.items = controls.sourceMenu(root.channel).items || []
        menu.popup(button, 0, button.height)
    }

    Menu {
        id: menu
        objectName: "sourceMenuPopup"
        Instantiator {
            model: root.items
            delegate: MenuItem {
                id: menuItem
                // A JS object {kind, title, action}.
                required property var modelData
                text: modelData.kind === "divider" ? "" : modelData.title
                enabled: modelData.kind === "item"
                height: modelData.kind === "divider" ? 9 : implicitHeight
                Accessible.name: text
                // A divider is a line, not a choice: a screen reader passes over it.
                Accessible.ignored: modelData.kind === "divider"
                contentItem: Text {
                    text: menuItem.text
                    textFormat: Text.PlainText
                    color: "white"
                    opacity: menuItem.modelData.kind === "section" ? 0.55 : 1
                    font.pixelSize: menuItem.modelData.kind === "section" ? P.Typo.caption : P.Typo.body
                    font.family: P.Typo.family
                    font.bold: menuItem.modelData.kind !== "item"
                }
                background: Rectangle {
                    color: menuItem.highlighted ? Qt.rgba(1, 1, 1, 0.14) : "transparent"
                    Rectangle {
                        visible: menuItem.modelData.kind === "divider"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width; height: 1
                        color: Qt.rgba(1, 1, 1, 0.2)
                    }
                }
                onTriggered: controls.pickMenuItem(root.channel, modelData.action)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        background: Rectangle { implicitWidth: 240; color: P.Palette.panelRaised; radius: 8 }
    }

    P.AssignDJPopover {
        id: popover
        channel: root.channel
        controls: controls
        onShowHowToJoin: root.showHowToJoin()
    }
}
