import QtQuick
import QtQuick.Templates as T
import Velvane as V
import Velvane.Panels as P

// A segmented picker: one segment per title, the selected one filled white. It shows
// `currentIndex` and never changes it itself: a click (or Space, Return, Enter on a focused
// segment) sends `activated(index)` and the owner calls its model.
Row {
    id: picker

    property var titles: []
    property int currentIndex: -1
    // The picker's label, read before each segment's title.
    property string label: ""

    signal activated(int index)

    spacing: 2

    Repeater {
        model: picker.titles
        delegate: V.DashboardButton {
            required property int index
            required property string modelData
            objectName: picker.objectName + "Segment" + index
            text: modelData
            checkable: true
            checked: index === picker.currentIndex
            fill: checked ? "white" : Qt.rgba(1, 1, 1, 0.12)
            ink: checked ? "black" : "white"
            fontSize: P.Typo.callout
            leftPadding: 14; rightPadding: 14; topPadding: 6; bottomPadding: 6
            Accessible.role: Accessible.RadioButton
            Accessible.name: picker.label.length > 0 ? picker.label + ", " + modelData : modelData
            Accessible.checked: checked
            // The picker shows the model's value: undo the button's own toggle.
            onClicked: {
                checked = Qt.binding(function() { return index === picker.currentIndex })
                picker.activated(index)
            }
        }
    }
}
