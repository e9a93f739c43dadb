import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane.Panels as P

// A channel's START / STOP button. Live, it stops the channel at once; otherwise it opens the
// start chooser, which asks what to play and starts the channel with the pick (or assigns a
// DJ). The chooser stays open while a file or folder panel runs. "How to join" closes the
// chooser, then asks the owner to show the join overlay (showHowToJoin).
Item {
    id: root
    objectName: "startChannelButton"
    required property var host
    required property int channel
    property bool live: false
    property bool detail: false  // on the channel page
    property real minHeight: 48
    signal showHowToJoin()

    readonly property string channelWord: ["RED", "GREEN", "BLUE"][channel] || "RED"
    readonly property string channelTitle: ["Red", "Green", "Blue"][channel] || "Red"

    implicitWidth: button.implicitWidth
    implicitHeight: Math.max(minHeight, button.implicitHeight)

    P.ChannelControls {
        id: controls
        host: root.host
        onChooserDone: chooser.close()
    }
    P.ChannelFilePanels { controls: controls }

    Button {
        id: button
        objectName: "startButton"
        anchors.fill: parent
        text: (root.live ? "STOP " : "START ") + root.channelWord
        Accessible.name: text
        focusPolicy: Qt.StrongFocus
        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: P.Typo.title3
            font.family: P.Typo.family
            font.weight: Font.Black
        }
        background: Rectangle { radius: 18; color: "black" }
        onClicked: {
            if (root.live)
                controls.stopChannel(root.channel)
            else
                chooser.open()
        }
    }

    Popup {
        id: chooser
        objectName: "startChooser"
        width: 420
        padding: 24
        focus: true
        closePolicy: controls.panelOpen ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
        // Read afresh while shown, so a DJ who asks to join meanwhile turns up at once.
        property bool showing: false
        readonly property var request: root.host && showing ? (root.host.controlsRevision, root.host.startChooser(root.channel)) : ({})
        // Above the button when it fits, else below it.
        property real buttonTop: 0
        y: buttonTop >= implicitHeight + 8 ? -implicitHeight - 8 : root.height + 8
        onAboutToShow: {
            buttonTop = root.mapToItem(null, 0, 0).y
            showing = true
        }
        onClosed: showing = false
        background: Rectangle { color: P.Palette.panel; radius: 24 }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                objectName: "chooserTitle"
                Layout.fillWidth: true
                text: "What do you want to play on " + root.channelTitle + "?"
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: "white"
                font.pixelSize: P.Typo.title2
                font.family: P.Typo.family
                font.weight: Font.Black
            }
            Repeater {
                model: chooser.request.rows || []
                delegate: Button {
                    required property var modelData
                    required property int index
                    objectName: "option_" + modelData.id
                    Layout.fillWidth: true
                    implicitHeight: 40
                    text: modelData.title
                    Accessible.name: modelData.title
                    focus: index === 0
                    leftPadding: 12; rightPadding: 12
                    contentItem: Text {
                        text: parent.text
                        textFormat: Text.PlainText
                        color: "white"
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: P.Typo.headline
                        font.family: P.Typo.family
                        font.bold: true
                    }
                    background: Rectangle {
                        radius: 12
                        color: Qt.rgba(1, 1, 1, parent.activeFocus ? 0.2 : 0.1)
                    }
                    KeyNavigation.down: null
                    Keys.onDownPressed: nextItemInFocusChain().forceActiveFocus()
                    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus()
                    onClicked: controls.pickStartOption(root.channel, modelData.id, root.detail)
                }
            }
            P.AssignDJEmptyState {
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: chooser.request.showsAssignDJEmpty === true
                onShowHowToJoin: {
                    chooser.close()
                    root.showHowToJoin()
                }
                onDismiss: chooser.close()
            }
            Button {
                id: cancel
                objectName: "cancelButton"
                Layout.topMargin: 4
                text: "Cancel"
                Accessible.name: text
                contentItem: Text {
                    text: cancel.text
                    textFormat: Text.PlainText
                    color: "white"
                    opacity: 0.6
                    font.pixelSize: P.Typo.caption
                    font.family: P.Typo.family
                    font.bold: true
                }
                background: Item {}
                onClicked: chooser.close()
            }
        }
    }
}
