import QtQuick
import QtQuick.Controls
import Velvane as V
import Velvane.Panels as P

// The host window's setup page: name tonight's party and start it. On the left the network
// chip (beside it, while guests could not find the party by name, why), the title, the note on Bonjour names, the name field, the channel stripes, the last
// error (only while there is one) and "START PARTY"; on the right the join panel as guests will
// see it, with the name as typed and no code yet. Return anywhere on the page starts the party,
// also with an empty name (the engine then picks one).
Item {
    id: setupPage
    objectName: "setupPage"

    // The host window's model.
    required property V.HostModel host
    // Return starts the party only while nothing is open above the page.
    property bool acceptsReturn: true

    // The system's red in the dark look, for the start error.
    readonly property color errorColour: "#FF453A"

    implicitWidth: 1280
    implicitHeight: Math.max(form.implicitHeight, joinPanel.implicitHeight) + 2 * 36

    function focusNameField() {
        nameField.forceActiveFocus()
    }

    function startParty() {
        setupPage.host.startParty()
    }

    Shortcut {
        objectName: "startPartyShortcut"
        sequences: ["Return", "Enter"]
        enabled: setupPage.acceptsReturn && setupPage.visible
        onActivated: setupPage.startParty()
    }

    Row {
        id: page
        anchors.fill: parent
        anchors.margins: P.Metrics.windowMargin
        spacing: P.Metrics.columnGap

        Column {
            id: form
            objectName: "setupForm"
            width: page.width - joinPanel.width - page.spacing
            spacing: 0

            // The network chip at the right of the form's first row; at its left, while guests
            // could not find the party by its name, the engine's word on discovery.
            Item {
                id: chipRow
                width: form.width
                height: Math.max(chip.implicitHeight, discovery.visible ? discovery.implicitHeight : 0)

                P.Caption {
                    id: discovery
                    objectName: "setupDiscoveryLine"
                    anchors.left: chipRow.left
                    anchors.right: chip.left
                    anchors.rightMargin: 16
                    visible: discovery.text.length > 0
                    text: setupPage.host.statusTexts.setupDiscoveryText
                    wrapMode: Text.Wrap
                    color: P.Palette.yellow
                    font.weight: Font.DemiBold
                }

                P.NetworkStatusChip {
                    id: chip
                    anchors.right: chipRow.right
                    linkText: setupPage.host.statusTexts.networkLinkText
                    quality: setupPage.host.network.networkQuality
                    differentSubnet: setupPage.host.network.differentSubnet
                    warnSubnet: false
                }
            }

            // At most two lines; shrinks down to 0.55 of its size before it would need a third.
            P.Heading {
                id: title
                objectName: "setupTitle"
                width: form.width
                height: titleMetrics.advanceWidth <= title.width ? titleFont.height : 2 * titleFont.height
                text: "Name tonight’s party."
                font.pixelSize: P.Typo.display
                font.weight: Font.Black
                font.letterSpacing: P.Typo.displayTracking
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                fontSizeMode: Text.Fit
                minimumPixelSize: Math.round(P.Typo.display * 0.55)
                elide: Text.ElideRight

                TextMetrics {
                    id: titleMetrics
                    font: title.font
                    text: title.text
                }
                FontMetrics {
                    id: titleFont
                    font: title.font
                }
            }

            Item { width: 1; height: 16 }

            P.BodyText {
                objectName: "setupNote"
                width: form.width
                text: "Guests see this as the Bonjour name. If another Velvane host is already using it, we add (2), (3)…"
                opacity: 0.7
                font.pixelSize: P.Typo.title3
                font.weight: Font.DemiBold
            }

            Item { width: 1; height: 28 }

            TextField {
                id: nameField
                objectName: "partyNameField"
                width: form.width
                focus: true
                text: setupPage.host.party.draftPartyName
                placeholderText: "Party name"
                placeholderTextColor: Qt.rgba(0, 0, 0, 0.35)
                color: "black"
                selectionColor: P.Palette.channelBlue
                selectedTextColor: "white"
                padding: 20
                font.family: P.Typo.family
                font.pixelSize: 28
                font.weight: Font.Black
                Accessible.name: "Party name"
                background: Rectangle {
                    radius: 22
                    color: "white"
                    border.color: P.Palette.yellow
                    border.width: nameField.activeFocus ? 2 : 0
                }
                onTextEdited: setupPage.host.setDraftPartyName(nameField.text)
            }

            Item { width: 1; height: 22 }

            V.ChannelStripes {
                width: form.width
            }

            // Only while the last start failed: no row and no gap otherwise.
            Column {
                objectName: "setupErrorRow"
                width: form.width
                visible: setupPage.host.statusTexts.lastError.length > 0

                Item { width: 1; height: P.Metrics.errorGap }

                P.BodyText {
                    objectName: "setupError"
                    width: form.width
                    text: setupPage.host.statusTexts.lastError
                    color: setupPage.errorColour
                    font.pixelSize: P.Typo.callout
                    font.weight: Font.DemiBold
                }
            }

            Item { width: 1; height: P.Metrics.startButtonGap }

            V.ChoiceButton {
                objectName: "startPartyButton"
                width: form.width
                text: "START PARTY"
                fill: "white"
                ink: "black"
                onClicked: setupPage.startParty()
            }
        }

        // The join panel as guests will see it: the name as typed, no code before the party.
        P.HostJoinPanel {
            id: joinPanel
            objectName: "setupJoinPanel"
            width: P.Metrics.joinPanelWidth
            partyName: setupPage.host.party.draftPartyName
            joinCode: ""
            joinPayload: ""
        }
    }
}
