import QtQuick
import QtQuick.Controls
import QtTest
import Velvane.Panels as P

// Keyboard focus on a page: the focus ring stands out on the colour behind the control, and
// a scrolling page brings the focused control into view.
TestCase {
    id: testCase
    name: "Focus"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Component {
        id: pageComponent
        Rectangle {
            id: page
            property alias button: button
            property alias glyph: glyph
            width: 300
            height: 120
            Rectangle {
                objectName: "card"
                anchors.fill: parent
                anchors.margins: 10
                color: "transparent"
                Row {
                    spacing: 12
                    P.PlainButton { id: button; text: "Copy"; fill: Qt.rgba(1, 1, 1, 0.12) }
                    P.GlyphButton { id: glyph; glyph: "x"; fallback: "x"; accessibleName: "Close" }
                }
            }
        }
    }

    // WCAG contrast of two opaque colours.
    function luminance(c) {
        function lin(v) { return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
        return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b)
    }
    function contrast(a, b) {
        const la = luminance(a), lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }

    function test_theRingStandsOutOnEveryPageColour_data() {
        return [
            { tag: "dashboard", page: P.Palette.background, ring: P.Palette.yellow },
            { tag: "slate", page: P.Palette.slate, ring: P.Palette.yellow },
            { tag: "red", page: P.Palette.channelRed, ring: "white" },
            { tag: "green", page: P.Palette.channelGreen, ring: P.Palette.background },
            { tag: "blue", page: P.Palette.channelBlue, ring: "white" },
            { tag: "yellow card", page: P.Palette.yellow, ring: P.Palette.background },
        ]
    }
    function test_theRingStandsOutOnEveryPageColour(data) {
        const page = createTemporaryObject(pageComponent, testCase, { color: data.page })
        for (const control of [page.button, page.glyph]) {
            control.forceActiveFocus(Qt.TabFocusReason)
            verify(control.visualFocus)
            const ring = findChild(control, "focusRing")
            verify(ring.visible)
            verify(Qt.colorEqual(ring.border.color, data.ring), data.tag + ": " + ring.border.color)
            verify(contrast(ring.border.color, data.page) >= 3, data.tag)
        }
    }

    Component {
        id: scrollComponent
        Flickable {
            id: scroll
            width: 300
            height: 200
            contentWidth: width
            contentHeight: column.implicitHeight
            clip: true
            P.FocusScroller { flickable: scroll }
            Column {
                id: column
                spacing: 40
                Repeater {
                    model: 12
                    P.PlainButton {
                        required property int index
                        objectName: "row" + index
                        text: "Row " + index
                    }
                }
            }
        }
    }

    // Down the page and back to the top by Tab: each stop is inside the view with room round it.
    function test_tabScrollsTheFocusedControlIntoView() {
        const scroll = createTemporaryObject(scrollComponent, testCase)
        findChild(scroll, "row0").forceActiveFocus(Qt.TabFocusReason)
        let deepest = 0
        for (let i = 1; i < 14; ++i) {
            keyClick(Qt.Key_Tab)
            const focused = testCase.Window.activeFocusItem
            const box = focused.mapToItem(scroll, 0, 0, focused.width, focused.height)
            verify(box.y >= 0 && box.y + box.height <= scroll.height, focused.objectName + " at " + box.y)
            deepest = Math.max(deepest, scroll.contentY)
        }
        compare(deepest, scroll.contentHeight - scroll.height)
        compare(testCase.Window.activeFocusItem.objectName, "row1")
        compare(scroll.contentY, 0)
    }
}
