pragma ComponentBehavior: Bound

import QtQuick
import Velvane as V
import Velvane.Panels as P

// A segmented picker: one segment per title, the selected one filled white. It shows
// `currentIndex` and never changes it itself: a click (or Space, Return, Enter on a focused
// segment) sends `activated(index)` and the owner calls its model.
Row {
    id: picker

    property list<string> titles: []
    property int currentIndex: -1
    // The picker's label, read before each segment's title.
    property string label: ""

    signal activated(int index)

    spacing: 2

    Repeater {
        model: picker.titles
        delegate: V.DashboardButton {
            id: segment
            required property int index
            required property string modelData
            objectName: picker.objectName + "Segment" + segment.index
            text: segment.modelData
            checkable: true
            checked: segment.index === picker.currentIndex
            fill: segment.checked ? "white" : Qt.rgba(1, 1, 1, 0.12)
            ink: segment.checked ? "black" : "white"
            fontSize: P.Typo.callout
            leftPadding: 14; rightPadding: 14; topPadding: 6; bottomPadding: 6
            Accessible.role: Accessible.RadioButton
            Accessible.name: picker.label.length > 0 ? picker.label + ", " + segment.modelData : segment.modelData
            Accessible.checked: segment.checked
            // The picker shows the model's value: undo the button's own toggle.
            onClicked: {
                segment.checked = Qt.binding(function() { return segment.index === picker.currentIndex })
                picker.activated(segment.index)
            }
        }
    }
}
