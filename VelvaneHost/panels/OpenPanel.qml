pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Velvane.Panels as P

// An open panel in the window's look, over the window: its title, the folder shown as a path
// field one can type into (Return goes to a typed folder, or chooses a typed file), "Up", the
// folder's entries, and "Cancel" with "Open" (files) or "Choose this folder" (folders: the
// selected folder, else the one shown, so it works from inside the folder). A double click or
// Return on a folder opens it; on a file, chooses it. With `fileMode` FileDialog.OpenFiles a
// click adds a file to the choice or takes it out. Any close but a choice is a cancel.
//
// With `fileMode` FileDialog.SaveFile it is a save panel: a name field under the path field
// holds the name set in `selectedFile` (the keys start there, the name without its extension
// selected) and Return or "Save" saves under the name typed, inside the folder shown ("~/"
// is home; `defaultSuffix` is added to a name without an extension). A click on a file puts
// its name in the field; a double click or Return on it saves under it. The panel does not
// ask before a file is replaced: its owner does.
//
// Its members follow the toolkit's file dialogs: title, fileMode, nameFilters, defaultSuffix,
// acceptLabel, currentFolder, selectedFile(s), selectedFolder, open(), accept(), reject(),
// accepted(), rejected().
Popup {
    id: panel

    property string title: ""
    property bool folders: false
    property int fileMode: FileDialog.OpenFile
    property list<string> nameFilters: []
    property string defaultSuffix: ""
    property string acceptLabel: ""
    property url currentFolder: P.OpenPanelPaths.home()
    property url selectedFile: ""
    property list<url> selectedFiles: []
    property url selectedFolder: currentFolder
    // The row picked by click or arrows (-1 none).
    property int pickedRow: -1
    property string problem: ""
    property bool choosing: false

    signal accepted()
    signal rejected()

    readonly property bool multiple: !folders && fileMode === FileDialog.OpenFiles
    readonly property bool saving: !folders && fileMode === FileDialog.SaveFile

    function accept() {
        choosing = true
        close()
        accepted()
    }
    function reject() { close() }

    // Whether the file is among the files chosen.
    function isChosen(url) {
        for (let i = 0; i < panel.selectedFiles.length; ++i) {
            if (String(panel.selectedFiles[i]) === String(url)) return true
        }
        return false
    }

    function go(folder) {
        currentFolder = folder
        pickedRow = -1
        selectedFolder = Qt.binding(function() { return panel.currentFolder })
        pathField.text = P.OpenPanelPaths.pathText(folder)
        problem = ""
    }

    function pick(row) {
        pickedRow = row
        if (row < 0) return
        const url = entries.get(row, "fileUrl")
        if (entries.get(row, "fileIsDir")) {
            selectedFolder = url
        } else if (panel.saving) {
            nameField.text = entries.get(row, "fileName")
        } else if (panel.multiple) {
            const list = panel.selectedFiles.filter(function(u) { return String(u) !== String(url) })
            if (!panel.isChosen(url)) list.push(url)
            panel.selectedFiles = list
        } else {
            panel.selectedFile = url
            panel.selectedFiles = [url]
        }
    }

    // Double click or Return on a row.
    function activate(row) {
        if (row < 0) return
        if (entries.get(row, "fileIsDir")) {
            go(entries.get(row, "fileUrl"))
            return
        }
        pick(row)
        if (panel.saving) {
            save()
            return
        }
        if (!panel.multiple || panel.selectedFiles.length > 0) accept()
    }

    // Return in the path field.
    function openTyped() {
        // A JS object {url, kind}.
        const found = P.OpenPanelPaths.resolve(pathField.text, panel.currentFolder)
        if (found.kind === "folder") {
            go(found.url)
            if (panel.saving) nameField.forceActiveFocus(Qt.TabFocusReason)
        } else if (panel.saving && found.kind !== "") {
            nameField.text = pathField.text
            save()
        } else if (found.kind === "file" && !panel.folders) {
            panel.selectedFile = found.url
            panel.selectedFiles = [found.url]
            accept()
        } else if (found.kind !== "") {
            problem = found.kind === "file" ? "Choose a folder, not a file." : "There is nothing at this path."
        }
    }

    // Return or "Save" in a save panel: the name typed, inside the folder shown.
    function save() {
        const found = P.OpenPanelPaths.resolve(P.OpenPanelPaths.withSuffix(nameField.text, panel.defaultSuffix),
                                               panel.currentFolder)
        if (found.kind === "") {
            problem = "Type a name for the file."
            return
        }
        panel.selectedFile = found.url
        panel.selectedFiles = [found.url]
        accept()
    }

    readonly property bool canChoose: folders || (saving ? nameField.text.trim().length > 0 : selectedFiles.length > 0)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(640, parent.width - 16) : 640
    height: parent ? Math.min(480, parent.height - 16) : 480
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
    background: Rectangle { radius: 18; color: P.Palette.panel }

    onAboutToShow: {
        choosing = false
        if (saving) {
            nameField.text = P.OpenPanelPaths.fileName(selectedFile)
        } else {
            selectedFile = ""
        }
        selectedFiles = []
        go(currentFolder)
        if (saving) {
            nameField.forceActiveFocus(Qt.TabFocusReason)
            const dot = nameField.text.lastIndexOf(".")
            nameField.select(0, dot > 0 ? dot : nameField.text.length)
        } else {
            pathField.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    onClosed: if (!choosing) rejected()

    FolderListModel {
        id: entries
        folder: panel.currentFolder
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        showFiles: !panel.folders
        nameFilters: P.OpenPanelPaths.patterns(panel.nameFilters)
        caseSensitive: false
    }

    // The path and name fields: white text on the raised fill, a yellow ring with the keys.
    component Field: TextField {
        id: field
        Layout.fillWidth: true
        selectByMouse: true
        color: "white"
        placeholderTextColor: P.Palette.mutedText
        font.family: P.Typo.family
        font.pixelSize: P.Typo.callout
        leftPadding: 10; rightPadding: 10
        background: Rectangle {
            implicitHeight: 32
            radius: 8
            color: P.Palette.panelRaised
            border.color: field.activeFocus ? P.Palette.yellow : Qt.rgba(1, 1, 1, 0.12)
            border.width: field.activeFocus ? 2 : 1
        }
        onTextEdited: panel.problem = ""
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        P.Heading {
            objectName: "openPanelTitle"
            Layout.fillWidth: true
            text: panel.title
            font.weight: Font.Black
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            P.PlainButton {
                objectName: "openPanelUp"
                text: "Up"
                accessibleName: "Enclosing folder"
                radius: 8
                leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
                fill: Qt.rgba(1, 1, 1, 0.12)
                onClicked: panel.go(P.OpenPanelPaths.parentFolder(panel.currentFolder))
            }
            Field {
                id: pathField
                objectName: "openPanelPath"
                placeholderText: "Type a path, then Return"
                Accessible.name: "Path"
                onAccepted: panel.openTyped()
            }
        }

        RowLayout {
            objectName: "openPanelNameRow"
            Layout.fillWidth: true
            visible: panel.saving
            spacing: 8
            P.BodyText {
                text: "Save as"
                wrapMode: Text.NoWrap
                elide: Text.ElideNone
                font.pixelSize: P.Typo.callout
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
            Field {
                id: nameField
                objectName: "openPanelName"
                placeholderText: "File name"
                Accessible.name: "Save as"
                onAccepted: panel.save()
            }
        }

        P.Caption {
            objectName: "openPanelProblem"
            Layout.fillWidth: true
            visible: panel.problem.length > 0
            text: panel.problem
            elide: Text.ElideNone
            color: "#FF453A"
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.25)
            border.color: list.activeFocus ? P.Palette.yellow : "transparent"
            border.width: 2

            ListView {
                id: list
                objectName: "openPanelEntries"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                model: entries
                activeFocusOnTab: true
                keyNavigationEnabled: true
                currentIndex: panel.pickedRow
                boundsBehavior: Flickable.StopAtBounds
                Accessible.role: Accessible.List
                Accessible.name: "Folder contents"
                ScrollBar.vertical: ScrollBar {}
                Keys.onUpPressed: panel.pick(Math.max(0, panel.pickedRow - 1))
                Keys.onDownPressed: panel.pick(Math.min(count - 1, panel.pickedRow + 1))
                Keys.onReturnPressed: panel.activate(panel.pickedRow)
                Keys.onEnterPressed: panel.activate(panel.pickedRow)
                Keys.onSpacePressed: panel.pick(panel.pickedRow)

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string fileName
                    required property bool fileIsDir
                    required property url fileUrl
                    readonly property bool chosen: row.fileIsDir ? row.index === panel.pickedRow
                        : panel.isChosen(row.fileUrl)
                    width: list.width
                    height: 30
                    radius: 6
                    color: row.chosen ? Qt.rgba(1, 1, 1, 0.18)
                                      : row.index === panel.pickedRow ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: (row.fileIsDir ? "Folder " : "") + row.fileName
                    Text {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        verticalAlignment: Text.AlignVCenter
                        text: (row.fileIsDir ? "\u25B8  " : "      ") + row.fileName
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        color: "white"
                        font.family: P.Typo.family
                        font.pixelSize: P.Typo.body
                        font.weight: row.fileIsDir ? Font.DemiBold : Font.Normal
                    }
                    TapHandler {
                        onTapped: panel.pick(row.index)
                        onDoubleTapped: panel.activate(row.index)
                    }
                }
            }

            P.Caption {
                anchors.centerIn: parent
                visible: list.count === 0
                text: panel.folders ? "No folders inside" : panel.saving ? "No files here yet" : "Nothing to open here"
                elide: Text.ElideNone
                font.pixelSize: P.Typo.callout
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            P.PlainButton {
                objectName: "openPanelCancel"
                text: "Cancel"
                radius: 10
                leftPadding: 16; rightPadding: 16; topPadding: 8; bottomPadding: 8
                fill: P.Palette.panelRaised
                fontSize: P.Typo.callout
                onClicked: panel.reject()
            }
            P.PlainButton {
                objectName: "openPanelChoose"
                text: panel.folders ? "Choose this folder" : panel.saving ? (panel.acceptLabel || "Save") : "Open"
                enabled: panel.canChoose
                radius: 10
                leftPadding: 16; rightPadding: 16; topPadding: 8; bottomPadding: 8
                fill: "white"
                ink: "black"
                fontSize: P.Typo.callout
                fontWeight: Font.Black
                onClicked: if (panel.saving) panel.save(); else panel.accept()
            }
        }
    }
}
