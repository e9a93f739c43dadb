pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The booth's send controls: "Pause send" / "Resume send", and while a channel is held
// "Request a different channel" with its menu of the other channels.
ColumnLayout {
    id: controls
    objectName: "djSendControls"

    required property V.DJPageModel dj
    required property color ink

    spacing: 10

    V.ChoiceButton {
        objectName: "djPauseButton"
        Layout.fillWidth: true
        text: controls.dj.controls.sendPaused ? "Resume send" : "Pause send"
        pixelSize: P.Typo.headline
        minimumHeight: 44
        cornerRadius: 14
        fill: Qt.rgba(0, 0, 0, 0.22)
        ink: controls.ink
        onClicked: controls.dj.togglePause()
    }
    V.ChoiceButton {
        id: channelMenuButton
        objectName: "djChannelMenuButton"
        Layout.fillWidth: true
        visible: controls.dj.role.channel >= 0
        text: "Request a different channel"
        pixelSize: P.Typo.headline
        minimumHeight: 44
        cornerRadius: 14
        fill: Qt.rgba(0, 0, 0, 0.22)
        ink: controls.ink
        onClicked: channelMenu.open()
        // The menu in the window's look: white words on a raised card, the highlighted entry
        // (mouse or keyboard) on a lighter band, the channel already held dimmed.
        Menu {
            id: channelMenu
            objectName: "djChannelMenu"
            y: channelMenuButton.height
            topPadding: 6
            bottomPadding: 6
            background: Rectangle { implicitWidth: 220; color: P.Palette.panelRaised; radius: 8 }
            Repeater {
                model: 3
                delegate: MenuItem {
                    id: channelItem
                    required property int index
                    objectName: "djChannelItem" + channelItem.text
                    text: P.MonitorTexts.channelName(channelItem.index)
                    Accessible.name: channelItem.text
                    enabled: channelItem.index !== controls.dj.role.channel
                    onTriggered: controls.dj.requestChannel(channelItem.index)
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 8
                    bottomPadding: 8
                    contentItem: P.BodyText {
                        text: channelItem.text
                        wrapMode: Text.NoWrap
                        opacity: channelItem.enabled ? 1 : 0.4
                        font.weight: Font.DemiBold
                        Accessible.ignored: true
                    }
                    background: Rectangle {
                        implicitWidth: 200
                        color: channelItem.highlighted ? Qt.rgba(1, 1, 1, 0.14) : "transparent"
                    }
                }
            }
        }
    }
}
