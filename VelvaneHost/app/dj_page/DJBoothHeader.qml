import QtQuick
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The booth's header: the party's title on the left; on the right the sync-tools gear and the
// network chip (warning when the host is on another subnet) over the link pill.
RowLayout {
    id: header
    objectName: "djBoothHeader"

    required property V.DJPageModel dj
    required property color ink

    signal syncToolsRequested()

    P.Heading {
        objectName: "djPartyTitle"
        Layout.fillWidth: true
        text: header.dj.role.partyTitle
        maximumLineCount: 1
        color: header.ink
        font.pixelSize: P.Typo.title2
        font.weight: Font.Black
    }
    ColumnLayout {
        spacing: 6
        Layout.alignment: Qt.AlignRight
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            P.SyncToolsButton {
                objectName: "djSyncToolsButton"
                warned: header.dj.link.syncWarning
                onClicked: header.syncToolsRequested()
            }
            P.NetworkStatusChip {
                objectName: "djBoothNetworkChip"
                linkText: header.dj.link.networkLinkText
                quality: header.dj.link.networkQuality
                differentSubnet: header.dj.link.differentSubnet
                warnSubnet: true
            }
        }
        V.DJLinkPill {
            Layout.alignment: Qt.AlignRight
            dj: header.dj
            ink: header.ink
        }
    }
}
