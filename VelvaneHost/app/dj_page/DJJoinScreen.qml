pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The DJ page's join screen: "Back", the title and the one-line how-to, the DJ name, the
// network chip (warning when the host is on another subnet), the refusal in yellow, the last
// error, the parties found (one "Request" row each, asking once) and the connection log with
// "Retry". Party names come from the network and are drawn as plain text.
Flickable {
    id: join
    objectName: "djJoinScreen"

    required property V.DJPageModel dj
    required property color ink
    readonly property bool refused: join.dj.role.phase === "denied" || join.dj.role.phase === "kicked"

    signal backRequested()

    function focusFirst() { backButton.forceActiveFocus(Qt.TabFocusReason) }

    contentWidth: width
    contentHeight: column.implicitHeight + 64
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    // The focused control stays in view.
    P.FocusScroller { flickable: join }

    ColumnLayout {
        id: column
        x: 32
        y: 32
        width: join.width - 64
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            V.ChoiceButton {
                id: backButton
                objectName: "djBackButton"
                text: "Back"
                Accessible.name: "Back"
                implicitWidth: 80
                minimumHeight: 30
                labelPadding: 6
                cornerRadius: 15
                pixelSize: P.Typo.caption
                weight: Font.Bold
                fill: Qt.rgba(0.16, 0.16, 0.16, 1)
                ink: "white"
                onClicked: join.backRequested()
            }
            Item { Layout.fillWidth: true }
        }

        P.Heading {
            objectName: "djJoinTitle"
            text: "Join as DJ"
            elide: Text.ElideNone
            color: join.ink
            font.pixelSize: 48
            font.weight: Font.Black
            font.letterSpacing: -1.6
        }

        P.BodyText {
            objectName: "djJoinHowTo"
            Layout.fillWidth: true
            text: "Same Wi-Fi as the host computer. You\u2019ll ask to DJ; they assign a channel."
            color: join.ink
            opacity: 0.7
            font.pixelSize: P.Typo.title3
            font.weight: Font.DemiBold
        }

        TextField {
            id: nameField
            objectName: "djNameField"
            Layout.fillWidth: true
            text: join.dj.role.displayName
            placeholderText: "Your DJ name"
            placeholderTextColor: Qt.rgba(0, 0, 0, 0.35)
            color: "black"
            padding: 16
            font.family: P.Typo.family
            font.pixelSize: 22
            font.weight: Font.Black
            Accessible.name: "Your DJ name"
            background: Rectangle {
                radius: 18
                color: "white"
                border.color: P.Palette.yellow
                border.width: nameField.activeFocus ? 2 : 0
            }
            onTextEdited: join.dj.setDisplayName(nameField.text)
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            P.NetworkStatusChip {
                objectName: "djNetworkChip"
                linkText: join.dj.link.networkLinkText
                quality: join.dj.link.networkQuality
                differentSubnet: join.dj.link.differentSubnet
                warnSubnet: true
            }
        }

        P.BodyText {
            objectName: "djRefusalStatus"
            Layout.fillWidth: true
            visible: join.refused
            text: join.dj.role.status
            color: P.Palette.yellow
            font.pixelSize: P.Typo.callout
            font.weight: Font.Bold
        }

        P.BodyText {
            objectName: "djLastError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: join.dj.role.lastError
            color: P.Palette.systemRed
            font.pixelSize: P.Typo.caption
            font.weight: Font.DemiBold
        }

        P.Caption {
            objectName: "djPartiesHeading"
            Layout.topMargin: 8
            label: true
            text: "PARTIES"
            color: join.ink
            font.letterSpacing: 1.4
        }

        P.BodyText {
            objectName: "djLookingForParty"
            visible: join.dj.parties.count === 0
            text: "Looking for a party on this Wi-Fi\u2026"
            wrapMode: Text.NoWrap
            color: join.ink
            opacity: 0.6
            font.pixelSize: P.Typo.callout
            font.weight: Font.DemiBold
        }

        Repeater {
            model: join.dj.parties
            delegate: V.ChoiceButton {
                id: partyRow
                required property int index
                required property string name
                objectName: "djPartyRow"
                Layout.fillWidth: true
                text: partyRow.name
                Accessible.name: "Request " + partyRow.name
                fill: P.Palette.panel
                ink: "white"
                cornerRadius: 18
                minimumHeight: 56
                labelPadding: 16
                contentItem: RowLayout {
                    spacing: 8
                    P.Heading {
                        objectName: "djPartyName"
                        Layout.fillWidth: true
                        text: partyRow.name
                        maximumLineCount: 1
                        font.weight: Font.Black
                        Accessible.ignored: true
                    }
                    P.Caption {
                        text: "Request"
                        elide: Text.ElideNone
                        color: "white"
                        font.weight: Font.Black
                        Accessible.ignored: true
                    }
                }
                leftPadding: 16
                rightPadding: 16
                onClicked: join.dj.requestParty(partyRow.index)
            }
        }

        P.ConnectionLogPanel {
            objectName: "djJoinConnectionLog"
            Layout.fillWidth: true
            logText: join.dj.connectionLog.connectionLogText
            lines: join.dj.connectionLogLines
            hint: join.dj.link.connectionHint
            retryingCopy: join.dj.role.retryingCopy
            onRetryRequested: join.dj.retry()
        }
    }
}
