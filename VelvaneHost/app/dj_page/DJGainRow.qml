import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The booth's gain: a slider from -12 to +12 dB in half steps and its value in dB ("%+.1f dB",
// in a 72-wide frame, trailing).
RowLayout {
    id: gainRow
    objectName: "djGainRow"

    required property V.DJPageModel dj
    required property color ink

    Accessible.name: "Gain"

    Slider {
        id: gainSlider
        objectName: "djGainSlider"
        Layout.fillWidth: true
        from: -12
        to: 12
        stepSize: 0.5
        snapMode: Slider.SnapAlways
        value: gainRow.dj.controls.gainDb
        Accessible.name: "Gain"
        onMoved: gainRow.dj.setGainDb(gainSlider.value)

        // In the page's ink: a faint track filled up to a round knob; while the slider has the
        // keyboard's focus a ring stands a little apart from the knob (the knob is drawn in the
        // ink a ring would take on this page), in the colour that stands out on the page.
        background: Rectangle {
            x: gainSlider.leftPadding
            y: gainSlider.topPadding + (gainSlider.availableHeight - height) / 2
            implicitWidth: 200
            implicitHeight: 6
            width: gainSlider.availableWidth
            height: implicitHeight
            radius: 3
            color: Qt.rgba(gainRow.ink.r, gainRow.ink.g, gainRow.ink.b, 0.25)
            Rectangle {
                width: gainSlider.visualPosition * parent.width
                height: parent.height
                radius: 3
                color: gainRow.ink
            }
        }
        handle: Rectangle {
            x: gainSlider.leftPadding + gainSlider.visualPosition * (gainSlider.availableWidth - width)
            y: gainSlider.topPadding + (gainSlider.availableHeight - height) / 2
            implicitWidth: 28
            implicitHeight: 28
            radius: 14
            color: gainRow.ink
            Rectangle {
                objectName: "focusRing"
                anchors.fill: parent
                anchors.margins: -5
                radius: width / 2
                color: "transparent"
                border.color: P.FocusRing.colourFor(gainSlider, gainSlider.visualFocus, P.FocusRing.revision)
                border.width: 2
                visible: gainSlider.visualFocus
            }
        }
    }
    P.Caption {
        objectName: "djGainLabel"
        Layout.preferredWidth: 72
        horizontalAlignment: Text.AlignRight
        text: gainRow.dj.controls.gainLabel
        color: gainRow.ink
        // Digits of equal width: the figure keeps its width while the slider is dragged.
        font.family: "monospace"
        font.weight: Font.Bold
    }
}
