import QtQuick
import QtQuick.Dialogs
import Velvane.Panels as P

// The open panels a channel control asks for through its ChannelControls: a file panel or a
// folder panel (OpenPanel: in the window's look, over the window), shown without blocking; the
// choice (or the cancel) goes back to the controls. Each opens where the controls say: the
// folder asked for, else the last one a panel was used in, else home.
Item {
    id: root
    objectName: "channelFilePanels"
    required property P.ChannelControls controls
    readonly property alias filePanel: filePanel
    readonly property alias folderPanel: folderPanel

    Connections {
        target: root.controls
        function onPanelRequested(title, folders, multiple, nameFilters, startFolder) {
            if (folders) {
                folderPanel.title = title
                if (startFolder.toString() !== "")
                    folderPanel.currentFolder = startFolder
                folderPanel.open()
            } else {
                filePanel.title = title
                filePanel.fileMode = multiple ? FileDialog.OpenFiles : FileDialog.OpenFile
                filePanel.nameFilters = nameFilters
                if (startFolder.toString() !== "")
                    filePanel.currentFolder = startFolder
                filePanel.open()
            }
        }
    }

    P.OpenPanel {
        id: filePanel
        objectName: "filePanel"
        onAccepted: root.controls.panelAccepted(fileMode === FileDialog.OpenFiles ? selectedFiles : [selectedFile])
        onRejected: root.controls.panelRejected()
    }
    P.OpenPanel {
        id: folderPanel
        objectName: "folderPanel"
        folders: true
        onAccepted: root.controls.panelAccepted([selectedFolder])
        onRejected: root.controls.panelRejected()
    }
}
