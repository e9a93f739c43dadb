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
        const panel = panelWith({ logText: "" })
        compare(findChild(panel, "connectionLogText").text, "No connection events yet.")
        mouseClick(findChild(panel, "connectionLogCopy"))
        compare(testClipboard.text, "No connection events yet.")
    }

    function test_copyPutsTheLogText() {
        const log = "12:00:01 Bonjour published \"<b>Rooftop</b>\"\n12:00:04 Error socket closed"
        const panel = panelWith({ logText: log })
        compare(findChild(panel, "connectionLogText").text, log)
        compare(findChild(panel, "connectionLogText").textFormat, TextEdit.PlainText)
        mouseClick(findChild(panel, "connectionLogCopy"))
        compare(testClipboard.text, log)
    }

    function test_retryAsksTheOwner() {
        const panel = panelWith({})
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
        const panel = panelWith({ hint: "Check that avahi-daemon is running." })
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
        const panel = panelWith({ logText: "one line" })
        const area = findChild(panel, "connectionLogArea")
        compare(area.height, 72)
        let lines = []
        for (let i = 1; i <= 80; ++i) lines.push("12:00:" + i + " Bonjour re-publish name=\"Rooftop\"")
        panel.logText = lines.join("\n")
        waitForRendering(panel)
        compare(area.height, 140)
        verify(area.contentHeight > 140)
    }

    function test_namesForAccessibility() {
        const panel = panelWith({})
        compare(panel.Accessible.name, "Connection log")
        compare(findChild(panel, "connectionLogCopy").Accessible.name, "Copy")
        compare(findChild(panel, "connectionLogRetry").Accessible.name, "Retry")
    }
}
