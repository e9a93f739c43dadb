import QtQuick
import Velvane.Panels as P

// Stand-in until the real NetworkStatusChip lands: keeps its place in the layouts and takes its
// inputs (the link record to show, and whether a different subnet may be warned about).
Item {
    objectName: "networkStatusChip"
    property var display
    property bool warnSubnet: false
    implicitWidth: 240
    implicitHeight: 28
}
