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
    readonly property QtObject details: host ? host.detailsPane : null
    readonly property bool liveMode: details ? details.liveMode : false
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

    component Caption: Text {
        textFormat: Text.PlainText
        color: P.Palette.mutedText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.family: P.Typo.family
        font.pixelSize: P.Typo.caption
    }

    RowLayout {
        spacing: 10
        Text {
            text: "Mode"
            textFormat: Text.PlainText
            color: "white"
            font.family: P.Typo.family
            font.pixelSize: P.Typo.callout
            font.weight: Font.DemiBold
        }
        V.SegmentedPicker {
            objectName: "modePicker"
            Layout.maximumWidth: 280
            label: "Mode"
            titles: pane.details ? [pane.details.clickModeTitle, pane.details.liveModeTitle] : []
            currentIndex: pane.liveMode ? 1 : 0
            onActivated: (index) => pane.chooseMode(index)
        }
    }

    // "Click test" stops every channel: while guests listen, the pane asks first.
    function chooseMode(index) {
        if (!pane.details) return
        const question = pane.details.modeQuestion(index)
        if (question.title === undefined) {
            pane.details.setMode(index)
            return
        }
        modeDialog.mode = index
        modeDialog.question = question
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
        property var question: ({})

        function confirm() {
            modeDialog.close()
            if (pane.details) pane.details.setMode(modeDialog.mode)
        }

        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
        background: Rectangle {
            radius: 28
            color: P.Palette.yellow
        }

        contentItem: Column {
            spacing: 14

            Text {
                objectName: "modeQuestionTitle"
                width: parent.width
                text: modeDialog.question.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: P.Palette.yellowInk
                font.family: P.Typo.family
                font.pixelSize: 34
                font.weight: Font.Black
                font.letterSpacing: -1
            }
            Text {
                objectName: "modeQuestionDetail"
                width: parent.width
                text: modeDialog.question.detail || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: P.Palette.yellowInk
                opacity: 0.7
                font.family: P.Typo.family
                font.pixelSize: P.Typo.callout
                font.weight: Font.DemiBold
            }
            Row {
                objectName: "modeQuestionButtons"
                width: parent.width
                spacing: 12

                V.ChoiceButton {
                    id: keepPlayingButton
                    objectName: "keepPlayingButton"
                    width: (parent.width - parent.spacing) / 2
                    text: modeDialog.question.cancel || ""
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
                    width: (parent.width - parent.spacing) / 2
                    text: modeDialog.question.confirm || ""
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
            Text {
                text: "Buffer delay"
                textFormat: Text.PlainText
                color: "white"
                font.family: P.Typo.family
                font.pixelSize: P.Typo.callout
            }
            Slider {
                objectName: "bufferDelaySlider"
                Layout.preferredWidth: 260
                from: 300
                to: 1500
                stepSize: 10
                snapMode: Slider.SnapAlways
                value: pane.details ? pane.details.bufferDelayMs : 750
                Accessible.name: "Buffer delay"
                onMoved: pane.details.setBufferDelay(value)
            }
            Text {
                objectName: "bufferDelayLabel"
                Layout.preferredWidth: 70
                horizontalAlignment: Text.AlignRight
                text: pane.details ? pane.details.bufferDelayLabel : ""
                textFormat: Text.PlainText
                color: "white"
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
                text: pane.details ? pane.details.chosenFileTitle : ""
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
                text: pane.details ? pane.details.libraryLabel : ""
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
            onClicked: if (pane.details) pane.details.exportPartyLog()
        }
        Text {
            objectName: "exportError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: pane.details ? pane.details.exportError : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#FF453A"
            font.family: P.Typo.family
            font.pixelSize: P.Typo.caption
        }
        Repeater {
            objectName: "partyLogLines"
            model: pane.details ? pane.details.logLines : null
            // The line's tab-separated fields (time, kind, detail) in columns of their own, so
            // a long kind never runs into its detail.
            delegate: RowLayout {
                id: logLine
                required property int index
                required property string line
                readonly property string text: line
                readonly property var fields: line.split("\t")
                objectName: "partyLogLine" + index
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: logLine.fields.length
                    delegate: Text {
                        required property int index
                        Layout.preferredWidth: index === 0 ? 150 : index === 1 ? 120 : -1
                        Layout.fillWidth: index === logLine.fields.length - 1
                        text: logLine.fields[index]
                        textFormat: Text.PlainText
                        color: "white"
                        opacity: 0.55
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.family: "monospace"
                        font.pixelSize: P.Typo.caption
                    }
                }
            }
        }
    }

    Caption {
        objectName: "detailsVersionLine"
        text: pane.details ? pane.details.versionLine : ""
        font.pixelSize: P.Typo.caption2
    }
    Caption {
        objectName: "detailsProtocolLine"
        text: pane.details ? pane.details.protocolLine : ""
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
        onAccepted: pane.details.saveAccepted(selectedFile, currentFolder)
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
        header: Label {
            objectName: "replaceQuestion"
            text: replaceDialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            padding: 24
            bottomPadding: 8
            color: "white"
            font.family: P.Typo.family
            font.pixelSize: P.Typo.headline
            font.weight: Font.Black
        }
        contentItem: Label {
            objectName: "replaceDetail"
            text: replaceDialog.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "white"
            opacity: 0.8
            font.family: P.Typo.family
            font.pixelSize: P.Typo.body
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

        onAboutToShow: replaceChosen = false
        onOpened: replaceCancelButton.forceActiveFocus(Qt.TabFocusReason)
        onClosed: if (!replaceChosen) pane.details.replaceDeclined()
    }

    Connections {
        target: pane.details
        function onSaveRequested(suggestedFile, folder, suggestedName) {
            savePanel.currentFolder = folder
            savePanel.selectedFile = suggestedFile
            savePanel.open()
        }
        function onReplaceRequested(question, detail) {
            replaceDialog.title = question
            replaceDialog.detail = detail
            replaceDialog.open()
        }
    }
}
