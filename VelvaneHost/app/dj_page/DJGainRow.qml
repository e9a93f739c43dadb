import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The booth's gain: a slider from -12 to +12 dB in half steps and its value in dB.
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
        value: gainRow.dj.gainDb
        Accessible.name: "Gain"
        onMoved: gainRow.dj.setGainDb(gainSlider.value)
    }
    Text {
        objectName: "djGainLabel"
        Layout.preferredWidth: 72
        horizontalAlignment: Text.AlignRight
        text: gainRow.dj.gainLabel
        textFormat: Text.PlainText
        color: gainRow.ink
        font.family: P.Typo.family
        font.pixelSize: P.Typo.caption
        font.weight: Font.Bold
    }
}
