import QtQuick
import Velvane.Panels as P

// Stand-in until the real ConnectionLogPanel lands: keeps its place in the layouts.
Item {
    objectName: "connectionLogPanel"
    implicitWidth: 240
    implicitHeight: 28
}
