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
        text: controls.dj.sendPaused ? "Resume send" : "Pause send"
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
        visible: controls.dj.channel >= 0
        text: "Request a different channel"
        pixelSize: P.Typo.headline
        minimumHeight: 44
        cornerRadius: 14
        fill: Qt.rgba(0, 0, 0, 0.22)
        ink: controls.ink
        onClicked: channelMenu.open()
        Menu {
            id: channelMenu
            objectName: "djChannelMenu"
            y: channelMenuButton.height
            Repeater {
                model: ["RED", "GREEN", "BLUE"]
                delegate: MenuItem {
                    id: channelItem
                    required property int index
                    required property string modelData
                    objectName: "djChannelItem" + channelItem.modelData
                    text: channelItem.modelData
                    Accessible.name: channelItem.modelData
                    enabled: channelItem.index !== controls.dj.channel
                    onTriggered: controls.dj.requestChannel(channelItem.index)
                }
            }
        }
    }
}
