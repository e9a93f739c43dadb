import QtQuick
import QtTest
import Velvane.Panels as P

TestCase {
    id: testCase
    name: "JoinPanel"
    when: windowShown
    // A TestCase is hidden by default; what it shows must be visible to take input.
    visible: true
    width: 720
    height: 900

    Component {
        id: panelComponent
        P.HostJoinPanel {
            width: 680
        }
    }

    Component {
        id: blockComponent
        P.QrBlock {}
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

    function sceneY(item) {
        return item.mapToItem(null, 0, 0).y
    }

    function test_setupPreviewShowsOnlyTheStoreQr() {
        const panel = panelWith({ partyName: "" })
        const store = findChild(panel, "storeQrBlock")
        verify(store)
        compare(store.side, 132)
        compare(store.caption, "Scan to install")
        compare(store.accessibleName, "QR code for the App Store")
        compare(store.text, P.PanelTexts.storeLink())
        compare(findChild(panel, "joinQrBlock"), null)
        verify(!findChild(panel, "joinCodeControl").visible)
        compare(findChild(panel, "joinPanelName").text, "Tonight\u2019s party")
    }

    // With a code and a payload the join QR and the code control come under the store QR, in
    // that order.
    function test_liveAddsTheJoinQrThenTheCode() {
        const panel = panelWith({ partyName: "Rooftop", joinCode: "ABCDEF", joinPayload: "velvane://10.0.0.5:49152" })
        const store = findChild(panel, "storeQrBlock")
        const join = findChild(panel, "joinQrBlock")
        const control = findChild(panel, "joinCodeControl")
        verify(join)
        compare(join.side, 148)
        compare(join.text, "velvane://10.0.0.5:49152")
        compare(join.caption, "Scan to join")
        compare(join.accessibleName, "QR code to join this party on the LAN")
        verify(control.visible)
        verify(sceneY(store) < sceneY(join))
        verify(sceneY(join) < sceneY(control))
        compare(findChild(panel, "joinCodeText").text, "ABC-DEF")
        compare(control.Accessible.name, "Join code ABC-DEF")
    }

    // The last step promises the join code "next to the QR" only while one is drawn there.
    function test_theLastStepFollowsTheJoinCode() {
        const withoutCode = findChild(panelWith({ partyName: "Rooftop" }), "joinStepDetail4")
        compare(withoutCode.text, "The Bonjour name you set here is what guests tap on the join screen.")
        const withCode = findChild(panelWith({ partyName: "Rooftop", joinCode: "ABCDEF",
                                               joinPayload: "velvane://10.0.0.5:49152" }), "joinStepDetail4")
        verify(withCode.text.indexOf("they can type the join code next to the QR.") > 0, withCode.text)
    }

    function test_codeWithoutPayloadShowsTheCodeOnly() {
        const panel = panelWith({ joinCode: "ABCDEF" })
        compare(findChild(panel, "joinQrBlock"), null)
        verify(findChild(panel, "joinCodeControl").visible)
    }

    function test_partyName_data() {
        return [
            { tag: "empty", name: "", shown: "Tonight\u2019s party" },
            { tag: "blanks", name: "   ", shown: "   " },
            { tag: "markup stays text", name: "<b>Rooftop</b>", shown: "<b>Rooftop</b>" },
        ]
    }

    function test_partyName(data) {
        const label = findChild(panelWith({ partyName: data.name }), "joinPanelName")
        compare(label.text, data.shown)
        compare(label.textFormat, Text.PlainText)
    }

    function test_textColumn() {
        const panel = panelWith({})
        compare(findChild(panel, "howToJoin").text, "HOW TO JOIN")
        compare(findChild(panel, "joinInstallLine").text, "Scan to install Velvane on iPhone from the App Store.")
        compare(findChild(panel, "joinProtocolLine").text, "Protocol 2")
        verify(findChild(panel, "joinVersionLine").text.length > 0)
        let previous = sceneY(findChild(panel, "joinInstallLine"))
        for (let number = 1; number <= 4; ++number) {
            const step = findChild(panel, "joinStep" + number)
            verify(step, "step " + number)
            verify(sceneY(step) > previous)
            previous = sceneY(step)
        }
        verify(sceneY(findChild(panel, "joinVersionLine")) > previous)
    }

    // The clipboard gets the raw code, without the hyphen the display adds.
    function test_clickCopiesTheRawCode() {
        const control = findChild(panelWith({ joinCode: "ABCDEF" }), "joinCodeControl")
        const caption = findChild(control, "joinCodeCaption")
        compare(caption.text, "Click to copy")
        control.flash.manualClock = true
        mouseClick(control)
        compare(testClipboard.text, "ABCDEF")
        compare(testClipboard.copies, 1)
        compare(caption.text, "Copied")
        // A click on the large code itself copies too (a drag there selects instead).
        mouseClick(findChild(control, "joinCodeText"))
        compare(testClipboard.copies, 2)
    }

    function test_keyboardCopies() {
        const control = findChild(panelWith({ joinCode: "HSNF1W" }), "joinCodeControl")
        control.flash.manualClock = true
        control.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(testClipboard.text, "HSNF1W")
        compare(findChild(control, "joinCodeCaption").text, "Copied")
        keyClick(Qt.Key_Return)
        compare(testClipboard.copies, 2)
    }

    // Each click schedules its own reset and none is cancelled: two clicks 1 s apart go back to
    // "Click to copy" 1.6 s after the first.
    function test_twoClicksOneSecondApart() {
        const control = findChild(panelWith({ joinCode: "ABCDEF" }), "joinCodeControl")
        const caption = findChild(control, "joinCodeCaption")
        control.flash.manualClock = true
        mouseClick(control)
        control.flash.advanceClock(1000)
        mouseClick(control)
        control.flash.advanceClock(599)
        compare(caption.text, "Copied")
        control.flash.advanceClock(1)
        compare(caption.text, "Click to copy")
        control.flash.advanceClock(1000)
        compare(caption.text, "Click to copy")
    }

    // The real timers reset too (one short real wait; the steps above use the test clock).
    function test_realTimerResets() {
        const control = findChild(panelWith({ joinCode: "ABCDEF" }), "joinCodeControl")
        const caption = findChild(control, "joinCodeCaption")
        mouseClick(control)
        compare(caption.text, "Copied")
        tryCompare(caption, "text", "Click to copy", 5000)
    }

    // The code is drawn side × side with square modules: only black and white pixels.
    function test_qrImageIsSharpAndFillsItsSide() {
        const block = createTemporaryObject(blockComponent, testCase, { text: "velvane://10.0.0.5:49152", side: 148 })
        waitForRendering(block)
        const code = findChild(block, "qrCode")
        verify(code.available)
        compare(code.width, 148)
        compare(code.height, 148)
        const image = grabImage(code)
        compare(image.width, 148)
        compare(image.height, 148)
        let dark = 0
        for (let y = 0; y < 148; y += 3) {
            for (let x = 0; x < 148; x += 3) {
                const c = image.pixel(x, y)
                verify(Qt.colorEqual(c, "black") || Qt.colorEqual(c, "white"), "pixel " + x + "," + y + " is " + c)
                if (Qt.colorEqual(c, "black")) ++dark
            }
        }
        verify(dark > 0)
        // The finder pattern's corner module is dark, at both ends of the first row.
        verify(Qt.colorEqual(image.pixel(0, 0), "black"))
        verify(Qt.colorEqual(image.pixel(147, 0), "black"))
    }

    function test_textTooLongForACodeShowsQrUnavailable() {
        const block = createTemporaryObject(blockComponent, testCase,
                                            { text: "x".repeat(3000), side: 132, caption: "Scan to install" })
        waitForRendering(block)
        verify(!findChild(block, "qrCode").available)
        verify(findChild(block, "qrUnavailable").visible)
        compare(findChild(block, "qrUnavailable").text, "QR unavailable")
        compare(findChild(block, "qrCaption").text, "Scan to install")
    }
}
