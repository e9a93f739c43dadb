.pragma library
// Walks a scrolling page by keyboard: `tabs` presses of Tab through `testCase`, and after each
// the focused control (`focused()` gives it), when it lies in the Flickable `scroll`'s content,
// must show inside the page's view. Gives the controls that did not show ("name at y") and how
// many stops lay in the content, and whether the page ever scrolled.
function walk(testCase, scroll, focused, tabs) {
    const report = { unseen: [], stops: 0, scrolled: false }
    for (let i = 0; i < tabs; ++i) {
        testCase.keyClick(Qt.Key_Tab)
        const item = focused()
        if (!item || !scroll.contentItem || !isWithin(scroll.contentItem, item)) continue
        report.stops += 1
        const box = item.mapToItem(scroll, 0, 0, item.width, item.height)
        if (box.y < 0 || box.y + box.height > scroll.height)
            report.unseen.push((item.objectName || item.toString()) + " at " + Math.round(box.y))
        if (scroll.contentY > 0) report.scrolled = true
    }
    return report
}

function isWithin(ancestor, item) {
    for (let p = item.parent; p; p = p.parent) if (p === ancestor) return true
    return false
}
