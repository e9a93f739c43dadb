import QtQuick
import Velvane.Panels as P

// Stand-in until the real ConnectionLogPanel lands: keeps its place in the layouts.
Item {
    objectName: "connectionLogPanel"
    property var log
    property string hint: ""
    property string retryingCopy: ""
    signal retry()
    implicitWidth: 240
    implicitHeight: 28
}
