pragma ComponentBehavior: Bound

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
    // The window's model, a ChannelControlsHost with the controls' reads (see ChannelControls).
    required property QtObject host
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

    P.PlainButton {
        id: button
        objectName: "startButton"
        anchors.fill: parent
        text: (root.live ? "STOP " : "START ") + root.channelWord
        fill: "black"
        radius: 18
        fontSize: P.Typo.title3
        fontWeight: Font.Black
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
        padding: 24
        focus: true
        closePolicy: controls.panelOpen ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
        // Read afresh while shown, so a DJ who asks to join meanwhile turns up at once.
        property bool showing: false
        // A JS object {title, rows: [{id, title}], showsAssignDJEmpty} while shown.
        readonly property var request: showing && controls.revision >= 0 ? controls.startChooser(root.channel) : ({})
        // Above the button when it fits, else below it, else over it; always inside the window.
        property rect anchorBox: Qt.rect(0, 0, 0, 0)
        readonly property real fullWidth: 420
        // A JS object {x, y, width, height, side} while shown, else null.
        readonly property var place: showing ? P.Placement.popover(anchorBox, fullWidth, implicitHeight,
                                                                   root.Window.width, root.Window.height, true) : null
        width: Math.max(0, Math.min(fullWidth, root.Window.width - 16))
        x: place ? place.x - anchorBox.x : 0
        y: place ? place.y - anchorBox.y : 0
        height: place ? place.height : implicitHeight
        onAboutToShow: {
            const at = root.mapToItem(null, 0, 0)
            anchorBox = Qt.rect(at.x, at.y, root.width, root.height)
            showing = true
        }
        onClosed: showing = false
        background: Rectangle { color: P.Palette.panel; radius: 24 }
        contentItem: ColumnLayout {
            spacing: 12
            P.Heading {
                objectName: "chooserTitle"
                Layout.fillWidth: true
                text: "What do you want to play on " + root.channelTitle + "?"
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                font.pixelSize: P.Typo.title2
                font.weight: Font.Black
            }
            Repeater {
                model: chooser.request.rows || []
                delegate: P.PlainButton {
                    // A JS object {id, title}.
                    required property var modelData
                    required property int index
                    objectName: "option_" + modelData.id
                    Layout.fillWidth: true
                    implicitHeight: 40
                    text: modelData.title
                    focus: index === 0
                    leftPadding: 12; rightPadding: 12
                    radius: 12
                    fill: Qt.rgba(1, 1, 1, activeFocus ? 0.2 : 0.1)
                    labelAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    fontSize: P.Typo.headline
                    fontWeight: Font.Bold
                    KeyNavigation.down: null
                    Keys.onDownPressed: nextItemInFocusChain().forceActiveFocus(Qt.TabFocusReason)
                    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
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
            P.PlainButton {
                objectName: "cancelButton"
                Layout.topMargin: 4
                radius: 8
                padding: 2
                text: "Cancel"
                inkOpacity: 0.6
                fontSize: P.Typo.caption
                onClicked: chooser.close()
            }
        }
    }
}
