import QtQuick
import QtQuick.Controls
import QtTest
import Velvane as V
import Velvane.Panels as P
import VelvaneTest

// The host's channel page inside the host window, over published state and commands that record
// what the page asks of the engine: the way back, switching by the circles, the caption, the
// cards, requests, the Crowd Queue, the DJ lane, the resync pause on the host clock, the
// keyboard, and a party far bigger than a real one.
TestCase {
    id: testCase
    name: "ChannelPage"
    when: windowShown
    visible: true
    width: 1280
    height: 900

    Component {
        id: hostViewComponent
        V.HostView { width: 720; height: 820; host: Models.host }
    }

    function cleanup() { PageFixture.show("dashboard") }

    function open(kind) {
        PageFixture.show(kind)
        const view = createTemporaryObject(hostViewComponent, testCase)
        verify(view !== null)
        const page = child(view, "channelPage")
        waitForRendering(page)
        return { view: view, page: page }
    }

    function child(item, name) {
        let found = null
        tryVerify(function() { found = findChild(item, name); return found !== null }, 2000, name + " is shown")
        return found
    }

    function lastCall() {
        const calls = PageFixture.calls()
        return calls.length > 0 ? calls[calls.length - 1] : ""
    }

    function card(page, index) { return child(page, "listenerCard_" + PageFixture.guestId(index)) }

    function test_backReturnsToTheDashboardAtTheHostSize() {
        const shown = open("red")
        compare(shown.view.implicitWidth, 720)
        compare(shown.view.implicitHeight, 820)
        const back = child(shown.page, "channelBackButton")
        compare(back.Accessible.name, "Party overview")
        compare(back.help, "Party overview")
        mouseClick(back)
        compare(lastCall(), "setFocusedChannel none")
        child(shown.view, "liveDashboard")
        verify(findChild(shown.view, "channelPage") === null)
        compare(shown.view.implicitWidth, 1280)
        compare(shown.view.implicitHeight, 800)
    }

    function test_aCircleSwitchesTheChannelAndKeepsTheFieldText() {
        const shown = open("red")
        const field = child(shown.page, "channelNowPlaying")
        compare(field.text, "Side A")
        const input = child(field, "nowPlayingText")
        input.forceActiveFocus()
        input.selectAll()
        keyClick(Qt.Key_X)
        compare(field.text, "x")
        mouseClick(child(shown.page, "listenerCircle1"))
        compare(lastCall(), "setFocusedChannel Green")
        tryCompare(shown.page.pm, "channel", 1)
        compare(child(shown.page, "channelName").text, "GREEN")
        // Same page, same field: green has no caption, red's was "Side A"; the field keeps "x"
        // only when the new caption differs from the old one and from the text. It does, so
        // the field follows green's empty caption.
        compare(findChild(shown.view, "channelPage"), shown.page)
        compare(field.text, "")
        // Green to blue: both without a caption, so what is typed stays.
        input.forceActiveFocus()
        keyClick(Qt.Key_Y)
        mouseClick(child(shown.page, "listenerCircle2"))
        tryCompare(shown.page.pm, "channel", 2)
        compare(field.text, "y")
        // Publications that do not change the caption leave the field and its focus alone.
        input.forceActiveFocus()
        PageFixture.setCaption(0, "Other")
        wait(20)
        compare(field.text, "y")
        verify(input.activeFocus)
    }

    function test_sendCleansAndWritesBackAndClearAlwaysSends() {
        const shown = open("red")
        const field = child(shown.page, "channelNowPlaying")
        field.text = "  Song\nby\tBand  "
        mouseClick(child(field, "nowPlayingSend"))
        compare(lastCall(), "setChannelCaption Red Song by Band")
        compare(field.text, "Song by Band")
        const input = child(field, "nowPlayingText")
        input.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(PageFixture.calls().length, 2)
        mouseClick(child(field, "nowPlayingClear"))
        compare(lastCall(), "setChannelCaption Red ")
        compare(field.text, "")
        mouseClick(child(field, "nowPlayingClear"))
        compare(PageFixture.calls().length, 4)
    }

    function test_flippingTheSecondCardUnflipsTheFirstAndBackButtonsKeepItFlipped() {
        const shown = open("red")
        const first = card(shown.page, 0)
        const second = card(shown.page, 1)
        mouseClick(child(first, "cardFront"))
        tryVerify(function() { return first.showingBack })
        compare(child(first, "cardVersion").text, "2.1.40")
        mouseClick(child(second, "cardFront"))
        verify(!first.flipped)
        verify(second.flipped)
        tryVerify(function() { return second.showingBack })
        const mute = child(second, "cardMute")
        compare(mute.Accessible.name, "Mute")
        mouseClick(mute)
        compare(lastCall(), "toggleGuestMute " + PageFixture.guestId(1) + " Red")
        // The engine's new mask comes back as a change of the same row: still flipped, now Unmute.
        verify(second.flipped)
        tryCompare(child(second, "cardMute").Accessible, "name", "Unmute")
        mouseClick(child(second, "cardResync"))
        compare(lastCall(), "resyncGuest " + PageFixture.guestId(1) + " Red")
        mouseClick(child(second, "cardKick"))
        compare(lastCall(), "kickGuest " + PageFixture.guestId(1))
        verify(second.flipped)
    }

    // The engine's pause is 10 s of host time: the button stays off at 9.9 s, comes back at
    // 10.0 s by itself (nothing else is published), and a wall clock stepped back changes nothing.
    function test_resyncEveryoneReturnsAtTenSecondsOnTheHostClock() {
        const shown = open("red")
        const everyone = child(shown.page, "resyncEveryone")
        verify(everyone.enabled)
        mouseClick(everyone)
        compare(lastCall(), "resyncEveryone Red")
        verify(!everyone.enabled)
        compare(everyone.inkOpacity, 0.35)
        PageFixture.stepWallBack(3600)
        PageFixture.advanceMs(9900)
        verify(!everyone.enabled)
        mouseClick(everyone)
        compare(lastCall(), "resyncEveryone Red")
        PageFixture.advanceMs(100)
        verify(everyone.enabled)
        compare(everyone.inkOpacity, 0.75)
        PageFixture.stepWallBack(3600)
        verify(everyone.enabled)
        mouseClick(everyone)
        compare(PageFixture.calls().length, 2)
    }

    function test_requestsAndTheCrowdQueueActOnTheirOwnRows() {
        const shown = open("crowd")
        const strip = child(shown.page, "channelCrowdStrip")
        verify(strip.visible)
        compare(strip.Accessible.name, "Crowd reactions")
        const requests = child(shown.page, "channelRequests")
        verify(child(requests, "acceptingSwitch").checked)
        PageFixture.swapRequests()
        mouseClick(child(child(requests, "request_id:7"), "approveRequest"))
        compare(lastCall(), "approveSongRequest 0-7 Midnight City")
        mouseClick(child(child(requests, "request_id:9"), "skipRequest"))
        compare(lastCall(), "skipSongRequest 0-9 Teardrop")
        mouseClick(child(requests, "clearAllRequests"))
        compare(lastCall(), "clearSongRequests Red")
        mouseClick(child(requests, "acceptingSwitch"))
        compare(lastCall(), "setAcceptingRequests false Red")

        const box = child(shown.page, "crowdQueueBox")
        compare(child(box, "crowdQueueLibrary").text, "Party mix \u00B7 48 songs")
        compare(child(box, "crowdQueueNowLine").text, "Aurora Lane \u00B7 Anna")
        mouseClick(child(box, "crowdQueueSkip"))
        compare(lastCall(), "skipCrowdQueueSong")
        const low = child(box, "upNext_53000000-0000-0000-0000-000000000003")
        compare(child(low, "upNextScore").text, "-2")
        mouseClick(child(low, "upNextRemove"))
        compare(lastCall(), "removeCrowdQueueSong 53000000-0000-0000-0000-000000000003")
    }

    // The gear opens the tools for this page's channel; "Copied" and the open popover stay while
    // the circles switch channels, and the page starts afresh when it is opened again.
    function test_syncToolsActOnThePagesChannelAndKeepTheirStateAcrossChannels() {
        let shown = open("green")
        const gear = child(shown.page, "channelSyncTools")
        verify(gear.warned, "the monitor is heard and no delay was measured")
        mouseClick(child(gear, "syncToolsGear"))
        verify(shown.page.showSyncTools)
        const popup = child(shown.page, "channelSyncToolsPopup")
        tryVerify(function() { return popup.opened })
        const panel = popup.contentItem
        mouseClick(findChild(panel, "syncTool_copyDiagnostics"))
        compare(lastCall(), "performSyncTool copyDiagnostics Green")
        verify(shown.page.toolsCopied)
        verify(findChild(panel, "syncToolsCopied").visible)
        PageFixture.setFocusedChannel(2)
        tryCompare(shown.page.pm, "channel", 2)
        verify(shown.page.showSyncTools)
        verify(shown.page.toolsCopied)
        mouseClick(findChild(panel, "syncToolsDone"))
        verify(!shown.page.showSyncTools)
        tryVerify(function() { return !popup.visible })

        // Mute and solo name the page's channel and say guests are not affected.
        const mute = child(shown.page, "channelMuteButton")
        compare(mute.accessibleHint, "Monitor only, guests unaffected")
        mouseClick(mute)
        compare(lastCall(), "toggleMonitorMute Blue")
        mouseClick(child(shown.page, "channelSoloButton"))
        compare(lastCall(), "toggleMonitorSolo Blue")
        mouseClick(child(shown.page, "channelMonitorButton"))
        compare(lastCall(), "toggleMonitor Blue")

        // Leaving and coming back: a fresh page.
        PageFixture.setFocusedChannel(-1)
        tryVerify(function() { return findChild(shown.view, "channelPage") === null })
        PageFixture.setFocusedChannel(2)
        const again = child(shown.view, "channelPage")
        verify(!again.toolsCopied)
        verify(!again.showSyncTools)
    }

    function test_aDJHoldsTheChannel() {
        const shown = open("dj")
        // The name is isolated from the text around it (invisible marks).
        compare(child(shown.page, "channelStatusLine").text, "DJ \u00B7 \u2068Nova\u2069 \u00B7 Connecting")
        verify(!child(shown.page, "channelStartButton").visible)
        const lane = child(shown.page, "channelDJLane")
        verify(lane.visible)
        mouseClick(child(lane, "takeBackButton"))
        compare(lastCall(), "takeChannelBack Green")
        mouseClick(child(lane, "kickButton"))
        compare(lastCall(), "kickDJOnChannel Green")
    }

    function test_everythingWorksByKeyboard() {
        const shown = open("red")
        const back = child(shown.page, "channelBackButton")
        back.forceActiveFocus()
        // Tab from the back button reaches the circles, the field, the cards and the requests.
        const reached = {}
        for (let i = 0; i < 40; ++i) {
            keyClick(Qt.Key_Tab)
            const item = shown.view.Window.activeFocusItem
            if (item && item.objectName) reached[item.objectName] = true
        }
        for (const name of ["listenerCircle0", "nowPlayingText", "nowPlayingSend", "cardFront", "resyncEveryone",
                            "acceptingSwitch", "channelMonitorButton"]) {
            verify(reached[name], name + " is reached by Tab")
        }
        // A card by Space, its mute by Tab and Space; a circle by Space.
        const first = card(shown.page, 0)
        child(first, "cardFront").forceActiveFocus()
        keyClick(Qt.Key_Space)
        verify(first.flipped)
        tryVerify(function() { return child(first, "cardBack").activeFocus })
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Space)
        compare(lastCall(), "toggleGuestMute " + PageFixture.guestId(0) + " Red")
        child(shown.page, "listenerCircle2").forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(lastCall(), "setFocusedChannel Blue")
        tryCompare(shown.page.pm, "channel", 2)
        back.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(lastCall(), "setFocusedChannel none")
    }

    // 10,000 listeners with hostile names and 1,000 songs up next: names literal, cards built
    // only where seen, and the page opens and scrolls to its end.
    function test_aHostilePartyOpensLazyAndLiteral() {
        const shown = open("hostile")
        const grid = child(shown.page, "channelListeners")
        verify(grid.view.height <= 176)
        let built = 0
        for (let i = 0; i < 10000; i += 97) if (findChild(grid, "listenerCard_" + PageFixture.guestId(i))) ++built
        verify(built < 10, "cards built among the sampled: " + built)
        const firstCard = card(shown.page, 0)
        compare(child(firstCard, "cardName").textFormat, Text.PlainText)
        const title = child(shown.page, "channelPartyTitle")
        compare(title.textFormat, Text.PlainText)
        const scroll = child(shown.page, "channelPageScroll")
        verify(scroll.contentHeight > scroll.height)
        scroll.contentY = scroll.contentHeight - scroll.height
        waitForRendering(shown.page)
        verify(child(shown.page, "channelCaptureBanner") !== null)
    }
}
