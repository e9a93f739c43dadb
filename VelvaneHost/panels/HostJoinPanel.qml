pragma ComponentBehavior: Bound

import QtQuick
import Velvane.Panels as P

// How guests join tonight's party: the QR codes and the join code on one side, the party's
// name, the numbered steps and the version on the other. Plain inputs; the panel keeps no state
// of its own. The setup screen shows it without a code or payload (only the store QR then).
Rectangle {
    id: panel
    objectName: "hostJoinPanel"

    property string partyName: ""
    property string joinCode: ""
    property string joinPayload: ""
    // The guest app's link, read when the panel is built.
    readonly property string storeLink: P.PanelTexts.storeLink()

    implicitWidth: 600
    implicitHeight: Math.max(qrColumn.implicitHeight, textColumn.implicitHeight) + 44
    radius: 24
    color: P.Palette.panel

    Column {
        id: qrColumn
        objectName: "joinQrColumn"
        x: 22
        y: 22
        spacing: 14

        Repeater {
            model: P.PanelTexts.qrBlocks(panel.storeLink, panel.joinPayload)
            delegate: P.QrBlock {
                // A JS object {text, side, accessibleName, caption}.
                required property var modelData
                required property int index
                objectName: index === 0 ? "storeQrBlock" : "joinQrBlock"
                anchors.horizontalCenter: parent.horizontalCenter
                text: modelData.text
                side: modelData.side
                accessibleName: modelData.accessibleName
                caption: modelData.caption
            }
        }

        P.HostJoinCodeCopyControl {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: P.PanelTexts.showsJoinCode(panel.joinCode)
            joinCode: panel.joinCode
        }
    }

    Column {
        id: textColumn
        objectName: "joinTextColumn"
        x: qrColumn.x + qrColumn.width + 22
        y: 22
        width: Math.max(panel.width - x - 22, 160)
        spacing: 12

        P.Caption {
            objectName: "howToJoin"
            label: true
            text: P.PanelTexts.howToJoin
        }

        P.Heading {
            objectName: "joinPanelName"
            width: parent.width
            text: P.PanelTexts.partyName(panel.partyName)
            font.pixelSize: P.Typo.title
            font.weight: Font.Black
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.round(P.Typo.title * 0.7)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        P.Caption {
            objectName: "joinInstallLine"
            width: parent.width
            text: P.PanelTexts.installLine
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            color: "white"
            opacity: 0.55
            font.weight: Font.DemiBold
        }

        Repeater {
            // The last step offers the join code only while the panel shows one.
            model: P.PanelTexts.joinSteps(panel.joinCode)
            delegate: Row {
                id: step
                // A JS object {number, title, detail}.
                required property var modelData
                objectName: "joinStep" + step.modelData.number
                width: textColumn.width
                spacing: 10

                Rectangle {
                    width: 22
                    height: 22
                    radius: 11
                    color: Qt.rgba(1, 1, 1, 0.12)
                    P.Caption {
                        anchors.centerIn: parent
                        text: String(step.modelData.number)
                        color: "white"
                        font.weight: Font.Black
                    }
                }

                Column {
                    width: parent.width - 32
                    spacing: 2
                    P.Heading {
                        width: parent.width
                        text: step.modelData.title
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                        font.weight: Font.ExtraBold
                    }
                    P.Caption {
                        objectName: "joinStepDetail" + step.modelData.number
                        width: parent.width
                        text: step.modelData.detail
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                        color: "white"
                        opacity: 0.55
                        font.weight: Font.DemiBold
                    }
                }
            }
        }

        P.Caption {
            objectName: "joinVersionLine"
            text: P.PanelTexts.versionLine
            color: "white"
            opacity: 0.45
            font.pixelSize: P.Typo.caption2
            font.weight: Font.DemiBold
        }

        P.Caption {
            objectName: "joinProtocolLine"
            text: P.PanelTexts.protocolLine
            color: "white"
            opacity: 0.45
            font.pixelSize: P.Typo.caption2
            font.weight: Font.DemiBold
        }
    }
}
