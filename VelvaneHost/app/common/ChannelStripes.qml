import QtQuick
import Velvane.Panels as P

// The row of three channel capsules, red, green, blue, sharing the width 8 apart, 10 high
// (the role chooser and the setup page).
Item {
    id: stripes
    objectName: "stripes"
    implicitWidth: 448
    height: 10

    readonly property real spacing: 8
    readonly property real stripeWidth: (width - 2 * spacing) / 3

    Repeater {
        model: [P.Palette.channelRed, P.Palette.channelGreen, P.Palette.channelBlue]
        delegate: Rectangle {
            required property color modelData
            required property int index
            objectName: "stripe" + index
            x: index * (stripes.stripeWidth + stripes.spacing)
            width: stripes.stripeWidth
            height: stripes.height
            radius: height / 2
            color: modelData
        }
    }
}
