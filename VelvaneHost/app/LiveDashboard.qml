import QtQuick
import Velvane as V
import Velvane.Panels as P

// The live party at a glance: the header, the channel columns and the panels under them.
Item {
    id: dashboard
    objectName: "liveDashboard"

    implicitWidth: 1216
    implicitHeight: 600

    Text {
        objectName: "liveDashboardTitle"
        text: "Tonight's party"
        textFormat: Text.PlainText
        color: "white"
        font.family: P.Typo.family
        font.pixelSize: P.Typo.largeTitle
        font.weight: Font.Black
    }
}
