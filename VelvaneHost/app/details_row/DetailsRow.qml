import QtQuick
import QtQuick.Layouts
import Velvane as V

// Under the channel columns: a 280-wide column with the SYNC card above WEAK CONNECTIONS, and
// the crowd reactions card taking the rest of the row. The tools' popover state and the
// copied mark are the host window's (bind them both ways).
RowLayout {
    id: row
    objectName: "detailsRow"

    required property V.HostDetailsRowModel details
    property bool showSyncTools: false
    property bool toolsCopied: false

    spacing: 16

    ColumnLayout {
        Layout.preferredWidth: 280
        Layout.maximumWidth: 280
        Layout.alignment: Qt.AlignTop
        spacing: 16

        V.SyncCard {
            Layout.fillWidth: true
            details: row.details
            showSyncTools: row.showSyncTools
            onShowSyncToolsChanged: row.showSyncTools = showSyncTools
            toolsCopied: row.toolsCopied
            onToolsCopiedChanged: row.toolsCopied = toolsCopied
        }
        V.WeakConnectionsCard {
            Layout.fillWidth: true
            details: row.details
        }
    }

    V.CrowdReactionsCard {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        details: row.details
    }
}
