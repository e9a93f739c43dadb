pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The details pane's content: the mode picker; in live mode the Settings link, the buffer
// delay, the chosen file and the Crowd Queue folder; the guest table; the party log with its
// export (and the export's error, when one happened); the version line and the protocol line.
// Everything comes from the host model's details pane; the file and folder panels go through
// the channel controls, the save panel and the question before replacing a file answer the
// details pane.
ColumnLayout {
    id: pane
    objectName: "detailsPaneContent"

    required property V.HostModel host
    readonly property V.HostDetailsPaneModel details: pane.host.detailsPane
    readonly property bool liveMode: pane.details.liveMode
    readonly property alias savePanel: savePanel
    readonly property alias replaceDialog: replaceDialog

    spacing: 12

    P.ChannelControls {
        id: controls
        host: pane.host
    }
    P.ChannelFilePanels {
        controls: controls
    }

    // A caption of two lines at most.
    component Caption: P.Caption {
        wrapMode: Text.Wrap
        maximumLineCount: 2
    }

    RowLayout {
        spacing: 10
        P.BodyText {
            text: "Mode"
            wrapMode: Text.NoWrap
            font.pixelSize: P.Typo.callout
            font.weight: Font.DemiBold
        }
        V.SegmentedPicker {
            objectName: "modePicker"
            Layout.maximumWidth: 280
            label: "Mode"
            titles: [pane.details.clickModeTitle, pane.details.liveModeTitle]
            currentIndex: pane.liveMode ? 1 : 0
            onActivated: (index) => pane.chooseMode(index)
        }
    }

    // "Click test" stops every channel: while guests listen, the pane asks first.
    function chooseMode(index) {
        modeDialog.question = pane.details.modeQuestion(index)
        if (modeDialog.question.title === undefined) {
            pane.details.setMode(index)
            return
        }
        modeDialog.mode = index
        modeDialog.open()
    }

    // The question, on a card over the whole window like the end-party card's: "Keep playing"
    // (which has the keyboard), a click on the backdrop or Escape keep the mode.
    Popup {
        id: modeDialog
        objectName: "modeQuestionDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(520, parent ? parent.width - 48 : 520)
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 28

        property int mode: -1
        // HostDetailsPaneModel.modeQuestion's answer, a JS object: title, detail, confirm and
        // cancel, or empty when the switch asks nothing.
        property var question: ({})

        function confirm() {
            modeDialog.close()
            pane.details.setMode(modeDialog.mode)
        }

        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
        background: Rectangle {
            radius: 28
            color: P.Palette.yellow
        }

        // The popup's one child: its content, at the popup's width.
        Column {
            width: modeDialog.availableWidth
            spacing: 14

            P.Heading {
                objectName: "modeQuestionTitle"
                width: modeDialog.availableWidth
                text: modeDialog.question.title ?? ""
                wrapMode: Text.Wrap
                color: P.Palette.yellowInk
                font.pixelSize: 34
                font.weight: Font.Black
                font.letterSpacing: -1
            }
            P.BodyText {
                objectName: "modeQuestionDetail"
                width: modeDialog.availableWidth
                text: modeDialog.question.detail ?? ""
                color: P.Palette.yellowInk
                opacity: 0.7
                font.pixelSize: P.Typo.callout
                font.weight: Font.DemiBold
            }
            Row {
                objectName: "modeQuestionButtons"
                width: modeDialog.availableWidth
                spacing: 12

                V.ChoiceButton {
                    id: keepPlayingButton
                    objectName: "keepPlayingButton"
                    width: (modeDialog.availableWidth - 12) / 2
                    text: modeDialog.question.cancel ?? ""
                    fill: Qt.rgba(0, 0, 0, 0.15)
                    ink: P.Palette.yellowInk
                    focusRing: P.Palette.yellowInk
                    cornerRadius: 16
                    minimumHeight: 48
                    pixelSize: P.Typo.headline
                    onClicked: modeDialog.close()
                }
                V.ChoiceButton {
                    objectName: "confirmClickTestButton"
                    width: (modeDialog.availableWidth - 12) / 2
                    text: modeDialog.question.confirm ?? ""
                    fill: "black"
                    ink: "white"
                    focusRing: P.Palette.yellowInk
                    cornerRadius: 16
                    minimumHeight: 48
                    pixelSize: P.Typo.headline
                    onClicked: modeDialog.confirm()
                }
            }
        }

        onOpened: keepPlayingButton.forceActiveFocus(Qt.TabFocusReason)
    }

    ColumnLayout {
        objectName: "liveModeSettings"
        visible: pane.liveMode
        spacing: 10

        V.DashboardButton {
            objectName: "openSettingsLink"
            text: "Settings\u2026"
            fontSize: P.Typo.headline
            onClicked: V.App.openSettings()
        }
        RowLayout {
            objectName: "bufferDelayRow"
            spacing: 8
            P.BodyText {
                text: "Buffer delay"
                wrapMode: Text.NoWrap
                font.pixelSize: P.Typo.callout
            }
            V.FormSlider {
                id: bufferDelaySlider
                objectName: "bufferDelaySlider"
                Layout.preferredWidth: 260
                from: 300
                to: 1500
                stepSize: 10
                snapMode: Slider.SnapAlways
                value: pane.details.bufferDelayMs
                Accessible.name: "Buffer delay"
                onMoved: pane.details.setBufferDelay(bufferDelaySlider.value)
            }
            P.BodyText {
                objectName: "bufferDelayLabel"
                Layout.preferredWidth: 70
                horizontalAlignment: Text.AlignRight
                text: pane.details.bufferDelayLabel
                wrapMode: Text.NoWrap
                font.family: "monospace"
                font.pixelSize: P.Typo.callout
            }
        }
        RowLayout {
            objectName: "chosenFileRow"
            spacing: 8
            P.FormButton {
                objectName: "chooseFileButton"
                text: "Choose file\u2026"
                Accessible.name: text
                onClicked: controls.chooseFileForNoChannel()
            }
            Caption {
                objectName: "chosenFileTitle"
                Layout.fillWidth: true
                text: pane.details.chosenFileTitle
            }
        }
        RowLayout {
            objectName: "musicFolderRow"
            spacing: 8
            P.FormButton {
                objectName: "chooseMusicFolderButton"
                text: "Choose Crowd Queue folder\u2026"
                Accessible.name: text
                onClicked: controls.chooseMusicFolder()
            }
            Caption {
                objectName: "libraryLabel"
                Layout.fillWidth: true
                text: pane.details.libraryLabel
            }
        }
    }

    V.GuestTable {
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        details: pane.details
    }

    ColumnLayout {
        objectName: "partyLogSection"
        Layout.topMargin: 4
        Layout.fillWidth: true
        spacing: 8

        V.DashboardButton {
            objectName: "exportPartyLogButton"
            text: "Export party log"
            inkOpacity: 0.55
            onClicked: pane.details.exportPartyLog()
        }
        P.Caption {
            id: exportError
            objectName: "exportError"
            Layout.fillWidth: true
            visible: exportError.text.length > 0
            text: pane.details.exportError
            wrapMode: Text.Wrap
            color: P.Palette.systemRed
        }
        Repeater {
            objectName: "partyLogLines"
            model: pane.details.logLines
            // The line's tab-separated fields (time, kind, detail) in columns of their own, so
            // a long kind never runs into its detail.
            delegate: RowLayout {
                id: logLine
                required property int index
                required property string line
                readonly property string text: line
                readonly property list<string> fields: logLine.line.split("\t")
                objectName: "partyLogLine" + logLine.index
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: logLine.fields.length
                    delegate: P.Caption {
                        id: field
                        required property int index
                        Layout.preferredWidth: field.index === 0 ? 150 : field.index === 1 ? 120 : -1
                        Layout.fillWidth: field.index === logLine.fields.length - 1
                        text: logLine.fields[field.index]
                        color: "white"
                        opacity: 0.55
                        maximumLineCount: 1
                        font.family: "monospace"
                    }
                }
            }
        }
    }

    Caption {
        objectName: "detailsVersionLine"
        text: pane.details.versionLine
        font.pixelSize: P.Typo.caption2
    }
    Caption {
        objectName: "detailsProtocolLine"
        text: pane.details.protocolLine
        font.pixelSize: P.Typo.caption2
    }

    // The party log's save panel, in the window's look: plain text, starting in a folder that
    // exists (Downloads, else home) with a name no file there has yet in its name field. A
    // typed name is taken inside the folder shown, "~/" at home.
    P.OpenPanel {
        id: savePanel
        objectName: "savePanel"
        title: "Export party log"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        nameFilters: ["Plain text (*.txt)"]
        defaultSuffix: "txt"
        onAccepted: pane.details.saveAccepted(savePanel.selectedFile, savePanel.currentFolder)
        onRejected: pane.details.saveRejected()
    }

    // Asked before the export writes over a file that exists. Any close but "Replace" goes
    // back to the save panel; the keyboard starts on "Cancel".
    Dialog {
        id: replaceDialog
        objectName: "replaceDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.max(320, Math.min(parent ? parent.width - 64 : 480, 480))
        modal: true
        closePolicy: Popup.CloseOnEscape
        padding: 24
        topPadding: 8
        title: ""

        property string detail: ""
        property bool replaceChosen: false

        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
        background: Rectangle { radius: 18; color: P.Palette.panel }
        // The question names a file: drawn as plain text.
        header: P.Heading {
            objectName: "replaceQuestion"
            text: replaceDialog.title
            wrapMode: Text.Wrap
            padding: 24
            bottomPadding: 8
            font.weight: Font.Black
        }
        contentItem: P.BodyText {
            objectName: "replaceDetail"
            text: replaceDialog.detail
            opacity: 0.8
        }
        footer: RowLayout {
            spacing: 12
            Item { Layout.preferredWidth: 12 }
            V.ChoiceButton {
                id: replaceCancelButton
                objectName: "replaceCancelButton"
                implicitWidth: 120
                Layout.fillWidth: true
                Layout.bottomMargin: 24
                text: "Cancel"
                minimumHeight: 44
                cornerRadius: 14
                pixelSize: P.Typo.headline
                fill: P.Palette.panelRaised
                ink: "white"
                onClicked: replaceDialog.close()
            }
            V.ChoiceButton {
                objectName: "replaceConfirmButton"
                implicitWidth: 120
                Layout.fillWidth: true
                Layout.bottomMargin: 24
                text: "Replace"
                minimumHeight: 44
                cornerRadius: 14
                pixelSize: P.Typo.headline
                fill: P.Palette.channelRed
                ink: "white"
                onClicked: {
                    replaceDialog.replaceChosen = true
                    replaceDialog.close()
                    pane.details.replaceConfirmed()
                }
            }
            Item { Layout.preferredWidth: 12 }
        }

        onAboutToShow: replaceDialog.replaceChosen = false
        onOpened: replaceCancelButton.forceActiveFocus(Qt.TabFocusReason)
        onClosed: if (!replaceDialog.replaceChosen) pane.details.replaceDeclined()
    }

    Connections {
        target: pane.details
        function onSaveRequested(suggestedFile: url, folder: url, suggestedName: string) {
            savePanel.currentFolder = folder
            savePanel.selectedFile = suggestedFile
            savePanel.open()
        }
        function onReplaceRequested(question: string, detail: string) {
            replaceDialog.title = question
            replaceDialog.detail = detail
            replaceDialog.open()
        }
    }
}
