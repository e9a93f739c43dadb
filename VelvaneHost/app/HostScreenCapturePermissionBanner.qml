import QtQuick
import Velvane as V
import Velvane.Panels as P

// Stand-in until the real banner lands: shown only when the engine says capture needs a fix.
Item {
    objectName: "hostScreenCapturePermissionBanner"
    property bool missing: false
    property bool needsRelaunch: false
    implicitWidth: 600
    implicitHeight: 0
}
