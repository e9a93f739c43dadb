import QtQuick
import Velvane.Panels as P

// Stand-in until the real NetworkStatusChip lands: keeps its place in the layouts.
Item {
    objectName: "networkStatusChip"
    property var display
    property bool warnSubnet: false
    implicitWidth: 240
    implicitHeight: 28
}
