import QtQuick
import Velvane.Panels as P

// The row of three channel capsules, red, green, blue, sharing the width 8 apart, 10 high
// (the role chooser and the setup page).
Item {
    id: stripes
    objectName: "stripes"
    implicitWidth: 448
    height: 10

    Repeater {
        model: [P.Palette.channelRed, P.Palette.channelGreen, P.Palette.channelBlue]
        delegate: Rectangle {
            id: stripe
            required property color modelData
            required property int index
            // 8 between stripes; the row (the parent) gives the width and height.
            readonly property real gap: 8
            objectName: "stripe" + stripe.index
            x: stripe.index * (stripe.width + stripe.gap)
            width: (parent.width - 2 * stripe.gap) / 3
            height: parent.height
            radius: stripe.height / 2
            color: stripe.modelData
        }
    }
}
