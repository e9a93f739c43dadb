import QtQuick
import QtTest
import Velvane.Panels as P

TestCase {
    id: testCase
    name: "ConnectionLogPanel"
    when: windowShown
    // A TestCase is hidden by default; what it shows must be visible to take input.
    visible: true
    width: 600
    height: 600

    Component {
        id: panelComponent
        P.ConnectionLogPanel {
            width: 520
        }
    }

    // The log's rows, keyed by line id as the engines' models key them.
    function rowsOf(texts) {
        let rows = []
        for (let i = 0; i < texts.length; ++i) rows.push({ lineId: i + 1, line: texts[i] })
        return rows
    }
    // A keyed list model of the log's lines, as the engines' models give them.
    function linesOf(texts) { return testLists.make(rowsOf(texts)) }
    function numberedLines(count) {
        let texts = []
        for (let i = 1; i <= count; ++i) texts.push("12:00:" + i + "  Request  received name=\"DJ " + i + "\"")
        return texts
    }

    SignalSpy {
        id: retrySpy
        signalName: "retryRequested"
    }

    function init() {
        testClipboard.reset()
    }

    function panelWith(properties) {
        const panel = createTemporaryObject(panelComponent, testCase, properties)
        verify(panel)
        waitForRendering(panel)
        return panel
    }

    function test_emptyLogShowsAndCopiesThePlaceholder() {
        const panel = panelWith({ logText: "", lines: linesOf([]) })
        compare(findChild(panel, "connectionLogText").text, "No connection events yet.")
        verify(findChild(panel, "connectionLogText").visible)
        verify(!findChild(panel, "connectionLogArea").visible)
        mouseClick(findChild(panel, "connectionLogCopy"))
        compare(testClipboard.text, "No connection events yet.")
    }

    function test_copyPutsTheLogText() {
        const lines = ["12:00:01 Bonjour published \"<b>Rooftop</b>\"", "12:00:04 Error socket closed"]
        const log = lines.join("\n")
        const panel = panelWith({ logText: log, lines: linesOf(lines) })
        verify(!findChild(panel, "connectionLogText").visible)
        for (let i = 0; i < lines.length; ++i) {
            const row = findChild(panel, "connectionLogLine" + i)
            compare(row.text, lines[i])
            compare(row.textFormat, TextEdit.PlainText)
            verify(row.selectByMouse)
        }
        mouseClick(findChild(panel, "connectionLogCopy"))
        compare(testClipboard.text, log)
    }

    function test_retryAsksTheOwner() {
        const panel = panelWith({ lines: linesOf([]) })
        retrySpy.target = panel
        retrySpy.clear()
        mouseClick(findChild(panel, "connectionLogRetry"))
        compare(retrySpy.count, 1)
        findChild(panel, "connectionLogRetry").forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(retrySpy.count, 2)
        keyClick(Qt.Key_Return)
        compare(retrySpy.count, 3)
    }

    // The host passes an empty retrying line; the hint follows its input both ways.
    function test_retryingAndHintLinesFollowTheirInputs() {
        const panel = panelWith({ hint: "Check that avahi-daemon is running.", lines: linesOf([]) })
        const retrying = findChild(panel, "connectionLogRetrying")
        const hint = findChild(panel, "connectionLogHint")
        verify(!retrying.visible)
        verify(hint.visible)
        panel.hint = ""
        verify(!hint.visible)
        panel.hint = "Allow UDP 5353 in the firewall."
        verify(hint.visible)
        panel.retryingCopy = "Retrying… (attempt 2)"
        verify(retrying.visible)
        compare(retrying.text, "Retrying… (attempt 2)")
    }

    // A short log still takes 72; 80 lines scroll inside 140.
    function test_logAreaHeight() {
        const panel = panelWith({ lines: linesOf(["one line"]) })
        const area = findChild(panel, "connectionLogArea")
        compare(area.height, 72)
        panel.lines = linesOf(numberedLines(80))
        waitForRendering(panel)
        compare(area.height, 140)
        verify(area.contentHeight > 140)
    }

    // Eighty lines: only those in view (and a few past it) are built, so names in many scripts
    // cost the window what it shows. A line that changes (a repeat counted) or a new one leaves
    // the list where the reader scrolled it.
    function test_aLongLogBuildsOnlyTheLinesInViewAndKeepsItsPlace() {
        const rows = rowsOf(numberedLines(80))
        const lines = testLists.make(rows)
        const panel = panelWith({ lines: lines })
        const area = findChild(panel, "connectionLogArea")
        let built = 0
        for (let i = 0; i < area.contentItem.children.length; ++i) {
            if (area.contentItem.children[i].objectName.indexOf("connectionLogLine") === 0) ++built
        }
        verify(built < 40, built + " lines built")
        area.positionViewAtIndex(40, ListView.Beginning)
        waitForRendering(area)
        const place = area.contentY
        verify(place > 0)
        rows[40].line = "12:00:40  Request  received name=\"DJ 40\" (\u00D72, last 12:00:41.000)"
        rows.push({ lineId: 81, line: "12:01:21  Approval  approved dj=1 channel=RED" })
        testLists.update(lines, rows)
        waitForRendering(area)
        compare(area.contentY, place)
        compare(findChild(area, "connectionLogLine40").text, "12:00:40  Request  received name=\"DJ 40\" (\u00D72, last 12:00:41.000)")
        area.positionViewAtEnd()
        waitForRendering(area)
        compare(findChild(area, "connectionLogLine80").text, "12:01:21  Approval  approved dj=1 channel=RED")
    }

    // A long log opens at its newest lines and follows each new one while the reader stays at
    // the end.
    function test_aLongLogOpensAtItsNewestLines() {
        const rows = rowsOf(numberedLines(80))
        const lines = testLists.make(rows)
        const panel = panelWith({ lines: lines })
        const area = findChild(panel, "connectionLogArea")
        verify(area.contentHeight > area.height)
        tryVerify(function() { return area.atYEnd && area.contentY > 0 }, 5000, "at the newest line")
        tryVerify(function() { const last = findChild(area, "connectionLogLine79"); return last !== null && last.visible })
        rows.push({ lineId: 81, line: "12:01:21  Approval  approved dj=1 channel=RED" })
        testLists.update(lines, rows)
        tryVerify(function() { return area.atYEnd && findChild(area, "connectionLogLine80") !== null }, 5000,
                  "follows the new line")
    }

    function test_namesForAccessibility() {
        const panel = panelWith({ lines: linesOf([]) })
        compare(panel.Accessible.name, "Connection log")
        compare(findChild(panel, "connectionLogCopy").Accessible.name, "Copy")
        compare(findChild(panel, "connectionLogRetry").Accessible.name, "Retry")
    }
}
