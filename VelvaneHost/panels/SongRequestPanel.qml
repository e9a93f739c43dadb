pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane.Panels as P

// A channel's song requests: the "Accepting requests" switch, "Clear all" while there are
// requests, and one row per request (title line, requester line, approve, skip) in the model's
// order. The switch shows `accepting` only: a flip reports the new value once and the switch
// moves when the owner passes it back. Approve and skip name their own row's request, also after
// the rows were reordered. No text when there are no requests.
ColumnLayout {
    id: panel
    objectName: "songRequestPanel"

    property bool accepting: false
    // Roles: requestId, title, requesterLine.
    required property P.KeyedListModel model
    property color ink: "white"

    signal acceptingToggled(bool on)
    signal clearAllRequested()
    signal approveRequested(string requestId)
    signal skipRequested(string requestId)

    readonly property int requestCount: panel.model.count

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Switch {
            id: acceptSwitch
            objectName: "acceptingSwitch"
            checked: panel.accepting
            focusPolicy: Qt.StrongFocus
            padding: 0
            text: "Accepting requests"
            Accessible.name: text
            Accessible.checkable: true
            Accessible.checked: checked
            indicator: Rectangle {
                implicitWidth: 32
                implicitHeight: 18
                x: acceptSwitch.leftPadding
                y: (acceptSwitch.height - height) / 2
                radius: height / 2
                color: acceptSwitch.checked ? P.Palette.yellow : Qt.rgba(0, 0, 0, 0.3)
                // The keyboard-focus ring, outside the track so it shows on a yellow one too.
                Rectangle {
                    objectName: "focusRing"
                    anchors.fill: parent
                    anchors.margins: -3
                    radius: height / 2
                    color: "transparent"
                    border.color: P.FocusRing.colourFor(acceptSwitch, acceptSwitch.visualFocus, P.FocusRing.revision)
                    border.width: 2
                    visible: acceptSwitch.visualFocus
                }
                Rectangle {
                    x: acceptSwitch.checked ? parent.width - width - 2 : 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    radius: 7
                    color: acceptSwitch.checked ? P.Palette.yellowInk : "white"
                }
            }
            contentItem: P.Heading {
                leftPadding: acceptSwitch.indicator.width + 8
                text: acceptSwitch.text
                elide: Text.ElideNone
                color: panel.ink
                verticalAlignment: Text.AlignVCenter
                Accessible.ignored: true
            }
            // Return and Enter flip it as Space does.
            Keys.onReturnPressed: acceptSwitch.flip()
            Keys.onEnterPressed: acceptSwitch.flip()
            function flip() {
                acceptSwitch.toggle()
                acceptSwitch.toggled()
            }
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => panel.accepting)
                panel.acceptingToggled(wanted)
            }
        }

        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }

        P.PlainButton {
            radius: 8
            padding: 2
            objectName: "clearAllRequests"
            visible: panel.requestCount > 0
            text: "Clear all"
            ink: panel.ink
            inkOpacity: 0.7
            fontWeight: Font.DemiBold
            onClicked: panel.clearAllRequested()
        }
    }

    Repeater {
        model: panel.model
        delegate: RowLayout {
            id: requestRow
            required property string requestId
            required property string title
            required property string requesterLine
            objectName: "request_" + requestId
            Layout.fillWidth: true
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                P.Caption {
                    objectName: "requestTitle"
                    Layout.fillWidth: true
                    text: requestRow.title
                    maximumLineCount: 1
                    color: panel.ink
                    font.weight: Font.Black
                }
                P.Caption {
                    objectName: "requesterLine"
                    Layout.fillWidth: true
                    text: requestRow.requesterLine
                    maximumLineCount: 1
                    color: panel.ink
                    opacity: 0.7
                    font.pixelSize: P.Typo.caption2
                    font.weight: Font.DemiBold
                }
            }

            P.GlyphButton {
                objectName: "approveRequest"
                glyph: "\ue92d"
                fallback: "\u2713"
                help: "Approve"
                ink: panel.ink
                onClicked: panel.approveRequested(requestRow.requestId)
            }
            P.GlyphButton {
                objectName: "skipRequest"
                glyph: "\ue044"
                fallback: "\u21E5"
                help: "Skip"
                ink: panel.ink
                onClicked: panel.skipRequested(requestRow.requestId)
            }
        }
    }
}
