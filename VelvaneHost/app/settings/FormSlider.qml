import QtQuick
import QtQuick.Controls
import Velvane.Panels as P

// A slider of the forms (the Settings window, the details pane) in the window's look: a faint
// track filled in white up to the value, a white knob, and the yellow ring while it has the
// keys. Left and Right step it, as any slider.
Slider {
    id: slider

    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + (slider.availableHeight - height) / 2
        implicitWidth: 200
        implicitHeight: 4
        width: slider.availableWidth
        height: implicitHeight
        radius: 2
        color: Qt.rgba(1, 1, 1, 0.12)

        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: "white"
        }
    }

    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + (slider.availableHeight - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 9
        color: slider.pressed ? P.Palette.mutedText : "white"
        border.color: P.FocusRing.colourFor(slider, slider.visualFocus, P.FocusRing.revision)
        border.width: slider.visualFocus ? 2 : 0
    }
}
