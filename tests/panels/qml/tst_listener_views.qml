import QtQuick
import QtTest
import Velvane.Panels as P

// The listener views shared by the channel page and the DJ booth: the attendance circles, the
// now-playing field, the song request panel and the listener grid with its cards.
TestCase {
    id: testCase
    name: "ListenerViews"
    when: windowShown
    visible: true
    width: 720
    height: 640

    Component { id: circlesComponent; P.ListenerCircles {} }
    Component { id: fieldComponent; P.NowPlayingField { width: 400 } }
    Component { id: requestsComponent; P.SongRequestPanel { width: 400 } }
    Component { id: gridComponent; P.ListenerGrid { width: 400 } }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function spyOn(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
    }

    function make(component, properties) {
        const item = createTemporaryObject(component, testCase, properties)
        verify(item)
        waitForRendering(item)
        return item
    }

    // --- circles ---

    function test_circlesNameCountsSelectionAndHeadphones() {
        const circles = make(circlesComponent, { counts: [3], selectedChannel: 1, monitoredChannel: 2, clickable: true,
                                                 fixedNowMs: 0 })
        compare(circles.Accessible.name, "Listeners")
        const names = ["3 on RED, show RED", "0 on GREEN, current channel", "0 on BLUE, show BLUE, listening in headphones"]
        for (let c = 0; c < 3; ++c) {
            const circle = findChild(circles, "listenerCircle" + c)
            compare(circle.Accessible.name, names[c])
            compare(findChild(circles, "circleCount" + c).text, ["3", "0", "0"][c])
            compare(findChild(circles, "listenDot" + c).visible, c === 2)
            compare(findChild(circles, "headphonesBadge" + c).visible, c === 2)
        }
        compare(findChild(circles, "circleRing1").border.color, Qt.color("white"))
        compare(findChild(circles, "circleRing1").border.width, 3)
        compare(findChild(circles, "circleRing0").border.width, 2)
        compare(findChild(circles, "listenerCircle0").help, "Show RED")
    }

    function test_circlesChooseByClickAndKeyboardOnlyWhenClickable() {
        const circles = make(circlesComponent, { selectedChannel: 0, clickable: true })
        const chosen = spyOn(circles, "channelChosen")
        mouseClick(findChild(circles, "listenerCircle2"))
        compare(chosen.count, 1)
        compare(chosen.signalArguments[0][0], 2)
        const green = findChild(circles, "listenerCircle1")
        green.forceActiveFocus()
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        compare(chosen.count, 3)
        compare(chosen.signalArguments[2][0], 1)

        circles.clickable = false
        mouseClick(findChild(circles, "listenerCircle2"))
        compare(chosen.count, 3)
        compare(findChild(circles, "listenerCircle0").Accessible.name, "0 on RED")
    }

    function test_theListenDotStandsStillUnderReduceMotionAndWithoutMonitor() {
        const circles = make(circlesComponent, { monitoredChannel: 0 })
        verify(circles.pulsing)
        circles.reduceMotion = true
        verify(!circles.pulsing)
        circles.reduceMotion = false
        circles.monitoredChannel = -1
        verify(!circles.pulsing)
        for (let c = 0; c < 3; ++c) verify(!findChild(circles, "listenDot" + c).visible)
    }

    // --- now-playing field ---

    function test_fieldStartsFromTheSourceAndFollowsChangesThatDiffer() {
        const field = make(fieldComponent, { sourceText: "Intro" })
        compare(field.text, "Intro")
        const input = findChild(field, "nowPlayingText")
        compare(input.placeholderText, "Now playing")
        field.text = "Typed"
        field.sourceText = "Typed"   // the same: nothing to do
        compare(field.text, "Typed")
        field.sourceText = "Other"
        compare(field.text, "Other")
    }

    function test_returnAndSendEachSendOnceAndClearAlwaysClears() {
        const field = make(fieldComponent, {})
        const sent = spyOn(field, "sendRequested")
        const cleared = spyOn(field, "clearRequested")
        const input = findChild(field, "nowPlayingText")
        input.forceActiveFocus()
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        keyClick(Qt.Key_Return)
        compare(sent.count, 1)
        compare(sent.signalArguments[0][0], "ab")
        mouseClick(findChild(field, "nowPlayingSend"))
        compare(sent.count, 2)
        compare(findChild(field, "nowPlayingSend").Accessible.name, "Send")
        compare(findChild(field, "nowPlayingClear").Accessible.name, "Clear")

        mouseClick(findChild(field, "nowPlayingClear"))
        compare(field.text, "")
        compare(cleared.count, 1)
        mouseClick(findChild(field, "nowPlayingClear"))
        compare(cleared.count, 2)
        mouseClick(findChild(field, "nowPlayingSend"))
        compare(sent.count, 3)
        compare(sent.signalArguments[2][0], "")
    }

    // --- song requests ---

    readonly property var requestRows: [
        { requestId: "0-7", title: "Seven, Band", requesterLine: "Anna \u00B7 x3" },
        { requestId: "0-9", title: "Nine", requesterLine: "a guest" }
    ]

    function test_theSwitchShowsTheOwnersValueAndReportsAFlipOnce() {
        const panel = make(requestsComponent, { accepting: false, model: testLists.make([]) })
        const toggled = spyOn(panel, "acceptingToggled")
        const toggle = findChild(panel, "acceptingSwitch")
        compare(toggle.Accessible.name, "Accepting requests")
        verify(!findChild(panel, "clearAllRequests").visible)
        mouseClick(toggle)
        compare(toggled.count, 1)
        compare(toggled.signalArguments[0][0], true)
        verify(!toggle.checked)
        panel.accepting = true
        verify(toggle.checked)
        toggle.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(toggled.count, 2)
        compare(toggled.signalArguments[1][0], false)
        verify(toggle.checked)
    }

    function test_rowsActOnTheirOwnRequestAfterReordering() {
        const model = testLists.make(requestRows)
        const panel = make(requestsComponent, { accepting: true, model: model })
        const approved = spyOn(panel, "approveRequested")
        const skipped = spyOn(panel, "skipRequested")
        const cleared = spyOn(panel, "clearAllRequested")
        verify(findChild(panel, "clearAllRequests").visible)
        const row7 = findChild(panel, "request_0-7")
        compare(findChild(row7, "requestTitle").text, "Seven, Band")
        compare(findChild(row7, "requesterLine").text, "Anna \u00B7 x3")
        testLists.update(model, [requestRows[1], requestRows[0]])
        waitForRendering(panel)
        mouseClick(findChild(findChild(panel, "request_0-7"), "approveRequest"))
        compare(approved.signalArguments[0][0], "0-7")
        const skip9 = findChild(findChild(panel, "request_0-9"), "skipRequest")
        compare(skip9.Accessible.name, "Skip")
        skip9.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(skipped.signalArguments[0][0], "0-9")
        mouseClick(findChild(panel, "clearAllRequests"))
        compare(cleared.count, 1)
    }

    // --- listener grid and cards ---

    function guestRows(n) {
        let rows = []
        for (let i = 0; i < n; ++i)
            rows.push({ guestId: "G" + i, name: "<b>Guest</b> " + i, quality: ["good", "fair", "poor"][i % 3],
                        muted: i === 1, versionLine: i === 0 ? "2.1.40 (7)" : "" })
        return rows
    }
    function guestModel(n) { return testLists.make(guestRows(n)) }

    function card(grid, id) { return findChild(grid, "listenerCard_" + id) }

    function test_oneCardFlippedAndBackButtonsKeepItFlipped() {
        const grid = make(gridComponent, { model: guestModel(3), containerName: "RED listeners", reduceMotion: true })
        compare(grid.Accessible.name, "RED listeners")
        const first = card(grid, "G0")
        const second = card(grid, "G1")
        compare(findChild(first, "cardFront").Accessible.name, "<b>Guest</b> 0, Good")
        compare(findChild(first, "cardFront").Accessible.description, "Shows mute, resync, kick, and app version")
        compare(findChild(first, "cardName").textFormat, Text.PlainText)
        mouseClick(findChild(first, "cardFront"))
        verify(first.flipped)
        verify(first.showingBack)
        compare(findChild(first, "cardVersion").text, "2.1.40 (7)")
        mouseClick(findChild(second, "cardFront"))
        verify(!first.flipped)
        verify(second.flipped)
        // The muted guest's back: "Unmute" at 0.55, no version line.
        const mute = findChild(second, "cardMute")
        compare(mute.Accessible.name, "Unmute")
        compare(mute.inkOpacity, 0.55)
        verify(!findChild(second, "cardVersion").visible)

        const muted = spyOn(grid, "muteToggled")
        const resynced = spyOn(grid, "resyncRequested")
        const kicked = spyOn(grid, "kickRequested")
        mouseClick(mute)
        mouseClick(findChild(second, "cardResync"))
        mouseClick(findChild(second, "cardKick"))
        compare(muted.signalArguments[0][0], "G1")
        compare(resynced.signalArguments[0][0], "G1")
        compare(kicked.signalArguments[0][0], "G1")
        verify(second.flipped)
        // The back's background flips it back.
        mouseClick(findChild(second, "cardBack"), 100, 46)
        verify(!second.flipped)
    }

    function test_theFlippedCardSurvivesRowUpdates() {
        const rows = guestRows(3)
        const model = testLists.make(rows)
        const grid = make(gridComponent, { model: model, reduceMotion: true })
        mouseClick(findChild(card(grid, "G2"), "cardFront"))
        rows[2].muted = true
        testLists.update(model, rows)
        testLists.update(model, [rows[2], rows[0], rows[1]])
        testLists.update(model, [rows[2], rows[0]])
        waitForRendering(grid)
        verify(card(grid, "G2").flipped)
        compare(findChild(card(grid, "G2"), "cardMute").Accessible.name, "Unmute")
    }

    function test_cardsWorkByKeyboard() {
        const grid = make(gridComponent, { model: guestModel(2), reduceMotion: true })
        const muted = spyOn(grid, "muteToggled")
        const first = card(grid, "G0")
        findChild(first, "cardFront").forceActiveFocus()
        keyClick(Qt.Key_Space)
        verify(first.flipped)
        verify(findChild(first, "cardBack").activeFocus)
        keyClick(Qt.Key_Tab)
        verify(findChild(first, "cardMute").activeFocus)
        keyClick(Qt.Key_Space)
        compare(muted.count, 1)
        verify(first.flipped)
        findChild(first, "cardBack").forceActiveFocus()
        keyClick(Qt.Key_Escape)
        verify(!first.flipped)
        verify(findChild(first, "cardFront").activeFocus)
    }

    function test_resyncEveryoneAndTheWaitingLine() {
        const model = guestModel(0)
        const grid = make(gridComponent, { model: model, live: true })
        const everyone = findChild(grid, "resyncEveryone")
        verify(!everyone.visible)
        const waiting = findChild(grid, "waitingForListeners")
        verify(waiting.visible)
        compare(waiting.text, "Waiting for listeners\u2026")
        compare(waiting.opacity, 0.55)
        grid.live = false
        compare(waiting.opacity, 0.4)

        testLists.update(model, [{ guestId: "G0", name: "Anna", quality: "good", muted: false, versionLine: "" }])
        verify(everyone.visible)
        verify(!waiting.visible)
        compare(everyone.inkOpacity, 0.75)
        const pressed = spyOn(grid, "resyncEveryoneRequested")
        mouseClick(everyone)
        compare(pressed.count, 1)
        grid.resyncEveryoneEnabled = false
        compare(everyone.inkOpacity, 0.35)
        verify(!everyone.enabled)
        mouseClick(everyone)
        compare(pressed.count, 1)
        grid.hasResyncEveryone = false
        verify(!everyone.visible)
    }

    function test_theGridIsLazyAndNoHigherThanItsLimit() {
        const grid = make(gridComponent, { model: guestModel(400), reduceMotion: true })
        const view = grid.view
        compare(view.columns, 3)
        verify(view.height <= 176)
        let built = 0
        for (let i = 0; i < 400; ++i) if (card(grid, "G" + i)) ++built
        verify(built < 60, "cards built: " + built)
        view.positionViewAtEnd()
        waitForRendering(grid)
        verify(card(grid, "G399"))
    }
}

