pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velvane as V
import Velvane.Panels as P

// Tells the user why this computer's audio cannot be captured and offers the one action that
// fixes it: the engine's advice with "Open Settings", and, for a process told to reopen,
// "Quit and Reopen". Empty, taking no space, while capture needs nothing. The host's screens
// leave the inputs as they are (the host engine's flags); the DJ page passes its own.
Item {
    id: banner
    objectName: "hostScreenCapturePermissionBanner"

    required property bool missing
    required property bool needsRelaunch
    required property string recordingAdvice
    // The texts' colour: the system red, or the page's readable red on a live channel's fill.
    property color textColour: P.Palette.systemRed

    // The banner's entries in order, each a JS object { kind, text } (CaptureActions.bannerItems).
    readonly property var items: V.CaptureActions.bannerItems(banner.missing, banner.needsRelaunch, banner.recordingAdvice)

    // Just before "Open Settings" opens the sound settings (the DJ page tells its engine).
    signal openingSettings()

    implicitWidth: 600
    implicitHeight: banner.items.length > 0 ? column.implicitHeight : 0
    visible: banner.items.length > 0

    Column {
        id: column
        width: banner.width
        spacing: 8

        Repeater {
            model: banner.items
            delegate: Item {
                id: entry
                // One entry of `items`: a JS object { kind, text }.
                required property var modelData
                readonly property bool isText: entry.modelData.kind === "text"
                readonly property bool prominent: entry.modelData.kind === "openSettings"
                width: parent.width
                height: entry.isText ? label.implicitHeight : button.implicitHeight

                P.BodyText {
                    id: label
                    objectName: "captureBannerText"
                    width: entry.width
                    visible: entry.isText
                    text: entry.modelData.text
                    color: banner.textColour
                    font.pixelSize: P.Typo.callout
                }

                Button {
                    id: button
                    objectName: entry.modelData.kind + "Button"
                    visible: !entry.isText
                    text: entry.modelData.text
                    Accessible.name: text
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 6
                    bottomPadding: 6
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.body
                    font.weight: Font.DemiBold
                    contentItem: Text {
                        text: button.text
                        textFormat: Text.PlainText
                        font: button.font
                        color: entry.prominent ? P.Palette.yellowInk : "white"
                    }
                    background: Rectangle {
                        radius: 8
                        color: entry.prominent ? P.Palette.yellow : P.Palette.panelRaised
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.25)
                        // Apart from the button: a border on its own edge only tints it.
                        Rectangle {
                            objectName: "focusRing"
                            anchors.fill: parent
                            anchors.margins: -3
                            radius: 11
                            color: "transparent"
                            border.color: P.FocusRing.colourFor(button, button.visualFocus, P.FocusRing.revision)
                            border.width: 2
                            visible: button.visualFocus
                        }
                    }
                    Keys.onReturnPressed: button.clicked()
                    Keys.onEnterPressed: button.clicked()
                    onClicked: {
                        if (entry.prominent) {
                            banner.openingSettings()
                            V.CaptureActions.openSettings()
                        }
                        else
                            V.CaptureActions.relaunch()
                    }
                }
            }
        }

        // What the user can do when no sound settings program could be opened.
        P.BodyText {
            objectName: "captureSettingsMessage"
            width: column.width
            visible: banner.missing && V.CaptureActions.settingsMessage.length > 0
            text: V.CaptureActions.settingsMessage
            color: P.Palette.yellow
            font.pixelSize: P.Typo.callout
        }

        // Why "Quit and Reopen" did not reopen; the application stays open.
        P.BodyText {
            objectName: "captureRelaunchError"
            width: column.width
            visible: banner.needsRelaunch && V.CaptureActions.relaunchError.length > 0
            text: V.CaptureActions.relaunchError
            color: P.Palette.yellow
            font.pixelSize: P.Typo.callout
        }
    }
}
