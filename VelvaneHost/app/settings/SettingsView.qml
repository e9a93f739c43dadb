pragma ComponentBehavior: Bound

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
    readonly property V.HostSettingsModel settings: view.host.settings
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
        nameField.text = view.settings.loadDefaultPartyName()
    }

    P.ChannelControls {
        id: controls
        host: view.host
    }
    P.ChannelFilePanels {
        controls: controls
    }

    component SectionTitle: P.Heading {
        Layout.topMargin: 6
    }
    // A note under a section's title: muted, wrapping at the form's width.
    component Note: P.Caption {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: P.Typo.callout
    }
    // A value on a line of its own (the delay lines), wrapping at the form's width.
    component Line: P.BodyText {
        Layout.fillWidth: true
    }
    // A figure beside its slider.
    component Figure: P.BodyText {
        wrapMode: Text.NoWrap
        horizontalAlignment: Text.AlignRight
        font.family: "monospace"
        font.pixelSize: P.Typo.callout
    }
    // A tab's scrolling form.
    component Form: Flickable {
        id: form
        default property alias content: column.data
        contentWidth: form.width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // The focused control stays in view.
        P.FocusScroller { flickable: form }
        ColumnLayout {
            id: column
            x: 20
            y: 16
            width: form.width - 40
            spacing: 8
        }
    }

    // A tab of the bar: its label on the page background, the selected one bright and
    // underlined, a yellow ring under keyboard focus. Space, Return and Enter select it.
    component Tab: TabButton {
        id: tab
        Accessible.name: tab.text
        Keys.onReturnPressed: tab.checked = true
        Keys.onEnterPressed: tab.checked = true
        contentItem: P.BodyText {
            text: tab.text
            wrapMode: Text.NoWrap
            opacity: tab.checked ? 1 : 0.6
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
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
                width: tab.width - 24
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
        width: view.width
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
            V.SettingsField {
                id: nameField
                objectName: "defaultPartyNameField"
                Layout.fillWidth: true
                placeholderText: "Default party name"
                onTextEdited: view.settings.saveDefaultPartyName(nameField.text)
            }
            Note {
                objectName: "defaultPartyNameNote"
                text: view.settings.defaultPartyNameNote
            }

            SectionTitle { text: "Codec" }
            Note {
                objectName: "codecNote"
                text: view.settings.codecNote
            }
            V.SegmentedPicker {
                objectName: "codecPicker"
                label: "Codec"
                titles: ["Opus", "PCM"]
                currentIndex: view.settings.codec === 1 ? 0 : 1
                onActivated: (index) => view.settings.setCodec(index === 0 ? 1 : 0)
            }
            RowLayout {
                objectName: "opusBitrateRow"
                visible: view.settings.codec === 1
                spacing: 8
                P.BodyText {
                    text: "Opus bitrate"
                    wrapMode: Text.NoWrap
                }
                V.FormSlider {
                    id: opusBitrateSlider
                    objectName: "opusBitrateSlider"
                    Layout.fillWidth: true
                    from: view.settings.opusBitrateMin
                    to: view.settings.opusBitrateMax
                    stepSize: view.settings.opusBitrateStep
                    snapMode: Slider.SnapAlways
                    value: view.settings.opusBitrate
                    Accessible.name: "Opus bitrate"
                    onMoved: view.settings.setOpusBitrate(opusBitrateSlider.value)
                }
                Figure {
                    objectName: "opusBitrateLabel"
                    Layout.preferredWidth: 90
                    text: view.settings.opusBitrateLabel
                }
            }
            P.Caption {
                id: serviceLine
                objectName: "serviceLine"
                visible: serviceLine.text.length > 0
                text: view.settings.serviceLine
                font.family: "monospace"
            }

            Note {
                objectName: "settingsVersionLine"
                Layout.topMargin: 10
                text: view.settings.versionLine
            }
            Note {
                objectName: "settingsProtocolLine"
                text: view.settings.protocolLine
            }
        }

        // --- Audio ---
        Form {
            objectName: "audioPage"
            SectionTitle { text: "Test audio" }
            Note {
                objectName: "testAudioNote"
                text: view.settings.testAudioNote
            }
            Column {
                id: trackList
                objectName: "testTrackList"
                Layout.fillWidth: true
                spacing: 4
                readonly property real rowHeight: 64

                Repeater {
                    id: trackRepeater
                    model: view.settings.testTracks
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
                text: view.settings.delayLine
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
                V.FormSlider {
                    id: bufferDelaySlider
                    objectName: "settingsBufferDelaySlider"
                    Layout.fillWidth: true
                    from: 300
                    to: 1500
                    stepSize: 10
                    snapMode: Slider.SnapAlways
                    value: view.settings.bufferDelayMs
                    Accessible.name: "Buffer delay"
                    onMoved: view.settings.setBufferDelay(bufferDelaySlider.value)
                }
                Figure {
                    objectName: "settingsBufferDelayLabel"
                    Layout.preferredWidth: 70
                    text: view.settings.bufferDelayLabel
                }
            }

            SectionTitle { text: "Crowd Queue" }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Note {
                    objectName: "settingsLibraryLabel"
                    maximumLineCount: 2
                    text: view.settings.libraryLabel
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
                // Re-read when the delay line or the role changes.
                text: (view.settings.delayLine, view.settings.syncDelayLine(view.appRole))
            }
            P.SyncToolsSections {
                objectName: "settingsSyncSections"
                Layout.fillWidth: true
                Layout.topMargin: 8
                role: view.settings.syncRole(view.appRole)
                formButtons: true
                onActionChosen: (action) => {
                    if (view.settings.runSyncTool(action, view.appRole))
                        view.toolsCopied = true
                }
            }
            P.Caption {
                objectName: "syncCopied"
                visible: view.toolsCopied
                text: "Copied"
                font.pixelSize: P.Typo.callout
            }
        }
    }
}
