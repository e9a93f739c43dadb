import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The Settings window's content, 540 × 420: the tabs "General" (the default party name, the
// codec and Opus bitrate, the service line, the version), "Audio" (the test tracks, the
// headphone and buffer delays, the Crowd Queue folder) and "Sync & Connection" (the sync tools
// of the application's role). `load()` runs each time the window is shown. The General and
// Audio tabs edit the host engine in every role. Everything comes from the host model's
// settings; the file and folder panels go through the channel controls.
Rectangle {
    id: view
    objectName: "settingsView"

    required property V.HostModel host
    readonly property QtObject settings: host ? host.settings : null
    readonly property string appRole: V.App.role
    // A report was copied from this view ("Copied" stays until the view is made again).
    property bool toolsCopied: false
    readonly property alias currentTab: tabs.currentIndex

    implicitWidth: 540
    implicitHeight: 420
    color: P.Palette.background

    // The window was shown: the default party name is loaded (and saved as loaded).
    function load() {
        tabs.currentIndex = 0
        if (!view.settings) return
        nameField.text = view.settings.loadDefaultPartyName()
    }

    P.ChannelControls {
        id: controls
        host: view.host
    }
    P.ChannelFilePanels {
        controls: controls
    }

    component SectionTitle: Text {
        Layout.topMargin: 6
        textFormat: Text.PlainText
        color: "white"
        font.family: P.Typo.family
        font.pixelSize: P.Typo.headline
        font.weight: Font.Bold
    }
    component Note: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: P.Palette.mutedText
        font.family: P.Typo.family
        font.pixelSize: P.Typo.callout
    }
    component Line: Text {
        textFormat: Text.PlainText
        color: "white"
        font.family: P.Typo.family
        font.pixelSize: P.Typo.body
    }
    // A tab's scrolling form.
    component Form: Flickable {
        default property alias content: column.data
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: column
            x: 20
            y: 16
            width: parent.width - 40
            spacing: 8
        }
    }

    // A tab of the bar: its label on the page background, the selected one bright and
    // underlined, a yellow ring under keyboard focus. Space, Return and Enter select it.
    component Tab: TabButton {
        id: tab
        Accessible.name: text
        Keys.onReturnPressed: tab.checked = true
        Keys.onEnterPressed: tab.checked = true
        contentItem: Text {
            text: tab.text
            textFormat: Text.PlainText
            color: "white"
            opacity: tab.checked ? 1 : 0.6
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.family: P.Typo.family
            font.pixelSize: P.Typo.callout
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
        background: Rectangle {
            implicitHeight: 36
            color: P.Palette.background
            border.color: P.Palette.yellow
            border.width: tab.visualFocus ? 2 : 0
            Rectangle {
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width - 24
                height: 2
                radius: 1
                color: "white"
                visible: tab.checked
            }
        }
    }

    TabBar {
        id: tabs
        objectName: "settingsTabs"
        width: parent.width
        background: Rectangle { color: P.Palette.background }
        Tab {
            objectName: "generalTab"
            text: "General"
        }
        Tab {
            objectName: "audioTab"
            text: "Audio"
        }
        Tab {
            objectName: "syncTab"
            text: "Sync & Connection"
        }
    }

    StackLayout {
        id: pages
        anchors.top: tabs.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: tabs.currentIndex

        // --- General ---
        Form {
            objectName: "generalPage"
            SectionTitle { text: "Default party name" }
            TextField {
                id: nameField
                objectName: "defaultPartyNameField"
                Layout.fillWidth: true
                placeholderText: "Default party name"
                Accessible.name: "Default party name"
                selectByMouse: true
                onTextEdited: if (view.settings) view.settings.saveDefaultPartyName(text)
            }
            Note {
                objectName: "defaultPartyNameNote"
                text: view.settings ? view.settings.defaultPartyNameNote : ""
            }

            SectionTitle { text: "Codec" }
            Note {
                objectName: "codecNote"
                text: view.settings ? view.settings.codecNote : ""
            }
            V.SegmentedPicker {
                objectName: "codecPicker"
                label: "Codec"
                titles: ["Opus", "PCM"]
                currentIndex: view.settings ? (view.settings.codec === 1 ? 0 : 1) : 0
                onActivated: (index) => view.settings.setCodec(index === 0 ? 1 : 0)
            }
            RowLayout {
                objectName: "opusBitrateRow"
                visible: view.settings ? view.settings.codec === 1 : false
                spacing: 8
                Line { text: "Opus bitrate" }
                Slider {
                    objectName: "opusBitrateSlider"
                    Layout.fillWidth: true
                    from: view.settings ? view.settings.opusBitrateMin : 128000
                    to: view.settings ? view.settings.opusBitrateMax : 160000
                    stepSize: view.settings ? view.settings.opusBitrateStep : 8000
                    snapMode: Slider.SnapAlways
                    value: view.settings ? view.settings.opusBitrate : 144000
                    Accessible.name: "Opus bitrate"
                    onMoved: view.settings.setOpusBitrate(value)
                }
                Text {
                    objectName: "opusBitrateLabel"
                    Layout.preferredWidth: 90
                    horizontalAlignment: Text.AlignRight
                    text: view.settings ? view.settings.opusBitrateLabel : ""
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: "monospace"
                    font.pixelSize: P.Typo.callout
                }
            }
            Text {
                objectName: "serviceLine"
                visible: text.length > 0
                text: view.settings ? view.settings.serviceLine : ""
                textFormat: Text.PlainText
                color: P.Palette.mutedText
                font.family: "monospace"
                font.pixelSize: P.Typo.caption
            }

            Note {
                objectName: "settingsVersionLine"
                Layout.topMargin: 10
                text: view.settings ? view.settings.versionLine : ""
            }
            Note {
                objectName: "settingsProtocolLine"
                text: view.settings ? view.settings.protocolLine : ""
            }
        }

        // --- Audio ---
        Form {
            objectName: "audioPage"
            SectionTitle { text: "Test audio" }
            Note {
                objectName: "testAudioNote"
                text: view.settings ? view.settings.testAudioNote : ""
            }
            Column {
                id: trackList
                objectName: "testTrackList"
                Layout.fillWidth: true
                spacing: 4
                readonly property real rowHeight: 64

                Repeater {
                    id: trackRepeater
                    model: view.settings ? view.settings.testTracks : null
                    delegate: V.TestTrackRow {
                        width: trackList.width
                        height: trackList.rowHeight
                        rowPitch: trackList.rowHeight + trackList.spacing
                        rowCount: trackRepeater.count
                        settings: view.settings
                    }
                }
            }
            P.FormButton {
                objectName: "addTestTrackButton"
                text: "Add Test Track\u2026"
                Accessible.name: text
                onClicked: controls.addTestTracks()
            }

            SectionTitle { text: "Headphone delay" }
            Line {
                objectName: "settingsDelayLine"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: view.settings ? view.settings.delayLine : ""
            }
            P.FormButton {
                objectName: "recalculateDelayButton"
                text: "Recalculate headphone delay"
                Accessible.name: text
                onClicked: view.settings.recalculateHeadphoneDelay()
            }

            SectionTitle { text: "Buffer delay" }
            RowLayout {
                spacing: 8
                Slider {
                    objectName: "settingsBufferDelaySlider"
                    Layout.fillWidth: true
                    from: 300
                    to: 1500
                    stepSize: 10
                    snapMode: Slider.SnapAlways
                    value: view.settings ? view.settings.bufferDelayMs : 750
                    Accessible.name: "Buffer delay"
                    onMoved: view.settings.setBufferDelay(value)
                }
                Text {
                    objectName: "settingsBufferDelayLabel"
                    Layout.preferredWidth: 70
                    horizontalAlignment: Text.AlignRight
                    text: view.settings ? view.settings.bufferDelayLabel : ""
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: "monospace"
                    font.pixelSize: P.Typo.callout
                }
            }

            SectionTitle { text: "Crowd Queue" }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Note {
                    objectName: "settingsLibraryLabel"
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: view.settings ? view.settings.libraryLabel : ""
                }
                P.FormButton {
                    objectName: "chooseFolderButton"
                    text: "Choose folder\u2026"
                    Accessible.name: text
                    onClicked: controls.chooseMusicFolder()
                }
            }
        }

        // --- Sync & Connection ---
        Form {
            objectName: "syncPage"
            Line {
                objectName: "syncDelayLine"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                // Re-read when the delay line or the role changes.
                text: view.settings ? (view.settings.delayLine, view.settings.syncDelayLine(view.appRole)) : ""
            }
            P.SyncToolsSections {
                objectName: "settingsSyncSections"
                Layout.fillWidth: true
                Layout.topMargin: 8
                role: view.settings ? view.settings.syncRole(view.appRole) : "host"
                onActionChosen: (action) => {
                    if (view.settings && view.settings.runSyncTool(action, view.appRole))
                        view.toolsCopied = true
                }
            }
            Text {
                objectName: "syncCopied"
                visible: view.toolsCopied
                text: "Copied"
                textFormat: Text.PlainText
                color: P.Palette.mutedText
                font.family: P.Typo.family
                font.pixelSize: P.Typo.callout
            }
        }
    }
}
