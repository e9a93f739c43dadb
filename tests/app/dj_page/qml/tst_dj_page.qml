import QtQuick
import QtQuick.Controls
import QtTest
import Velvane as V
import Velvane.Panels as P
import VelvaneTest
import "../../helpers/focus_walk.js" as FocusWalk

// The DJ page over the DJ model's fixtures: the join screen's rows and texts, the booth's
// pause, channel menu, gain and hand-back dialog, the bubble expiry on the fixture's clock,
// keyboard use of both faces, and names from the network drawn literally.
TestCase {
    id: testCase
    name: "DJPage"
    when: windowShown
    visible: true
    width: 720
    height: 820

    // Where the keyboard's focus goes when no control is to have it.
    Item { id: parking }

    Component {
        id: pageComponent
        V.DJPage { dj: Models.dj; width: 720; height: 820 }
    }

    function init() {
        Commands.reset()
        DJFixture.show("join")
    }

    function cleanup() {
        DJFixture.show("join")
        settle()
    }

    // The model takes a publication at the next turn of the event loop.
    function settle() { wait(0) }

    function makePage(state) {
        DJFixture.show(state)
        settle()
        const page = createTemporaryObject(pageComponent, testCase)
        verify(page !== null)
        DJFixture.clearCalls()
        return page
    }

    function child(item, name) {
        let found = null
        tryVerify(function() { found = findChild(item, name); return found !== null && found.visible }, 2000,
                  name + " is shown")
        return found
    }

    // Scrolls the booth so that `target` is in the window, and gives it back.
    function reveal(page, target) {
        const scroll = findChild(page, "djBoothScroll")
        const y = target.mapToItem(scroll.contentItem, 0, 0).y
        scroll.contentY = Math.max(0, Math.min(y - 100, scroll.contentHeight - scroll.height))
        return target
    }

    function rows(page) {
        const list = []
        const column = findChild(page, "djJoinScreen")
        function walk(item) {
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (c.objectName === "djPartyRow") list.push(c)
                walk(c)
            }
        }
        walk(column.contentItem)
        list.sort(function(a, b) { return a.index - b.index })
        return list
    }

    function test_joinScreenShowsItsTextsAndTheSearch() {
        const page = makePage("join")
        compare(child(page, "djJoinTitle").text, "Join as DJ")
        compare(child(page, "djJoinHowTo").text, "Same Wi-Fi as the host computer. You\u2019ll ask to DJ; they assign a channel.")
        compare(child(page, "djPartiesHeading").text, "PARTIES")
        compare(child(page, "djLookingForParty").text, "Looking for a party on this Wi-Fi\u2026")
        compare(child(page, "djNameField").text, "DJ Nova")
        verify(!findChild(page, "djRefusalStatus").visible, "no status while browsing")
        verify(child(page, "networkSubnetWarning").visible, "the subnet warning shows")
        compare(rows(page).length, 0)
        compare(page.color, P.Palette.background)
    }

    function test_aRefusalShowsTheStatusInYellowOverTheParties() {
        const page = makePage("denied")
        const status = child(page, "djRefusalStatus")
        compare(status.text, "The host didn\u2019t approve")
        compare(status.color, P.Palette.yellow)
        verify(!findChild(page, "djLookingForParty").visible)
        compare(rows(page).length, 2)
    }

    function test_aPartyRowAsksOnceWithAttemptOneAndUser() {
        const page = makePage("denied")
        const row = rows(page)[0]
        mouseClick(row)
        compare(DJFixture.calls(), ["connect Roof Party 1 user"])
    }

    function test_nameEditsGoToTheEngine() {
        const page = makePage("join")
        const field = child(page, "djNameField")
        field.forceActiveFocus()
        keyClick(Qt.Key_End)
        keyClick("x")
        compare(DJFixture.calls(), ["setDisplayName DJ Novax"])
    }

    function test_joinScreenWorksByKeyboard() {
        const page = makePage("denied")
        const back = child(page, "djBackButton")
        back.forceActiveFocus(Qt.TabFocusReason)
        verify(back.activeFocus)
        keyClick(Qt.Key_Tab)  // the name field
        verify(findChild(page, "djNameField").activeFocus)
        keyClick(Qt.Key_Tab)  // the first party
        verify(rows(page)[0].activeFocus, "the first party row takes the focus")
        keyClick(Qt.Key_Space)
        compare(DJFixture.calls(), ["connect Roof Party 1 user"])
    }

    function test_hostilePartyNamesAreDrawnLiterallyAndAskTheirOwnParty() {
        const page = makePage("join")
        DJFixture.listHostileParties(100)
        settle()
        tryCompare(Models.dj.parties, "count", 100)
        tryVerify(function() { return rows(page).length === 100 })
        const list = rows(page)
        tryVerify(function() { return list[1].y > list[0].y }, 2000, "the rows are laid out")
        for (let i = 0; i < list.length; ++i) {
            const label = findChild(list[i], "djPartyName")
            compare(label.textFormat, Text.PlainText)
            compare(label.text, list[i].name)
        }
        mouseClick(list[0])
        compare(DJFixture.calls(), ["connect " + DJFixture.hostileName(0, 100) + " 1 user"])
    }

    function test_waitingBoothReadsWaitingWithoutAChannelMenu() {
        const page = makePage("waiting")
        compare(child(page, "djChannelLabel").text, "WAITING")
        compare(child(page, "djChannelLabel").font.pixelSize, 48)
        verify(!findChild(page, "djChannelMenuButton").visible)
        compare(child(page, "djPauseButton").text, "Pause send")
        verify(!findChild(page, "djLevelBars").active)
        compare(page.color, P.Palette.background)
    }

    function test_liveGreenTurnsThePageGreenWithDarkInk() {
        const page = makePage("green")
        compare(page.color, P.Palette.channelGreen)
        compare(child(page, "djChannelLabel").color, P.Palette.greenInk)
        compare(child(page, "djChannelLabel").text, "GREEN")
        compare(child(page, "djLinkText").text, "12 ms \u00B7 0.2% loss")
        compare(child(page, "djLinkPill").Accessible.name, "Connection 12 ms, 0.2% loss")
        compare(child(page, "djGainLabel").text, "+2.5 dB")
        verify(child(page, "djLevelBars").active)
        verify(child(page, "djReactions").visible)
    }

    function test_pauseDimsThePageAndOffersResume() {
        const page = makePage("green")
        mouseClick(reveal(page, child(page, "djPauseButton")))
        compare(DJFixture.calls(), ["togglePause"])
        tryCompare(page, "color", P.Palette.slate)
        compare(child(page, "djPauseButton").text, "Resume send")
        verify(!findChild(page, "djLevelBars").active)
        compare(child(page, "djStatus").color, P.Palette.mutedText)
    }

    function test_theOwnChannelIsDisabledInTheMenu() {
        const page = makePage("green")
        mouseClick(reveal(page, child(page, "djChannelMenuButton")))
        const menu = findChild(page, "djChannelMenu")
        tryVerify(function() { return menu.opened })
        const items = [menu.itemAt(0), menu.itemAt(1), menu.itemAt(2)]
        compare(items.map(function(i) { return i.text }), ["RED", "GREEN", "BLUE"])
        compare(items.map(function(i) { return i.enabled }), [true, false, true])
        mouseClick(items[2])
        compare(DJFixture.calls(), ["requestChannel 2"])
    }

    function test_gainMovesInHalfStepsWithinItsRange() {
        const page = makePage("green")
        const slider = child(page, "djGainSlider")
        slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(DJFixture.calls(), ["setGainDb 3"])
        tryCompare(child(page, "djGainLabel"), "text", "+3.0 dB")
    }

    function test_handBackOnlyAfterConfirmingAndStayLeavesNothingSent() {
        const page = makePage("green")
        mouseClick(reveal(page, child(page, "djHandBackButton")))
        compare(DJFixture.calls(), ["setConfirmLeave true"])
        const dialog = findChild(page, "djHandBackDialog")
        tryVerify(function() { return dialog.opened })
        compare(dialog.title, "Hand this channel back?")
        mouseClick(findChild(dialog, "djHandBackStay"))
        tryVerify(function() { return !dialog.visible })
        compare(DJFixture.calls(), ["setConfirmLeave true", "setConfirmLeave false"])
        settle()
        verify(!Models.dj.role.confirmLeave)

        mouseClick(reveal(page, child(page, "djHandBackButton")))
        tryVerify(function() { return dialog.opened })
        mouseClick(findChild(dialog, "djHandBackConfirm"))
        tryVerify(function() { return !dialog.visible })
        compare(DJFixture.calls(), ["setConfirmLeave true", "setConfirmLeave false", "setConfirmLeave true",
                                    "leave true"])
    }

    function test_boothWorksByKeyboard() {
        const page = makePage("green")
        const pause = child(page, "djPauseButton")
        pause.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        compare(DJFixture.calls(), ["togglePause"])
        const handBack = child(page, "djHandBackButton")
        handBack.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        const dialog = findChild(page, "djHandBackDialog")
        tryVerify(function() { return dialog.opened })
        tryVerify(function() { return findChild(dialog, "djHandBackStay").activeFocus })
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !dialog.visible })
        compare(DJFixture.calls(), ["togglePause", "setConfirmLeave true", "setConfirmLeave false"])
    }

    function luminance(c) {
        function lin(v) { return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
        return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b)
    }
    function contrast(a, b) {
        const la = luminance(a), lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }

    // The ring `item` shows, as drawn: the pixels in a band round its edge (8 outside, 4 inside)
    // that the focus changed, counted where they stand out at least 3:1 from what lay there
    // before (grabs of `page` without and with the focus).
    function ringPixels(page, item, before, after) {
        const box = item.mapToItem(page, 0, 0, item.width, item.height)
        const x0 = Math.max(0, Math.floor(box.x) - 8), y0 = Math.max(0, Math.floor(box.y) - 8)
        const x1 = Math.min(page.width - 1, Math.ceil(box.x + box.width) + 8)
        const y1 = Math.min(page.height - 1, Math.ceil(box.y + box.height) + 8)
        let count = 0
        for (let y = y0; y <= y1; ++y) {
            for (let x = x0; x <= x1; ++x) {
                const inside = x > box.x + 4 && x < box.x + box.width - 4 && y > box.y + 4 && y < box.y + box.height - 4
                if (inside) continue
                const was = before.pixel(x, y), now = after.pixel(x, y)
                if (Qt.colorEqual(was, now)) continue
                if (contrast(was, now) >= 3) ++count
            }
        }
        return count
    }

    // The booth by keyboard: every stop shows a ring that stands out from what lies behind it;
    // after the now-playing send button comes the gain slider, which takes the arrow keys.
    function test_everyBoothStopShowsItsRingAndGainTakesTheArrows() {
        const page = makePage("green")
        const booth = child(page, "djBooth")
        const first = findChild(child(page, "djSyncToolsButton"), "syncToolsGear")
        first.forceActiveFocus(Qt.TabFocusReason)
        const stops = []
        for (let i = 0; i < 60; ++i) {
            const item = testCase.Window.activeFocusItem
            if (i > 0 && item === first) break
            stops.push(item)
            keyClick(Qt.Key_Tab)
        }
        const send = child(page, "nowPlayingSend")
        const slider = child(page, "djGainSlider")
        const at = stops.indexOf(send)
        verify(at >= 0, "Send is a stop")
        verify(stops[at + 1] === slider, "after Send: " + stops[at + 1])

        const ringless = []
        for (const item of stops) {
            if (!FocusWalk.isWithin(booth, item)) continue
            item.forceActiveFocus(Qt.TabFocusReason)
            waitForRendering(page)
            const after = grabImage(page)
            parking.forceActiveFocus()
            verify(!item.activeFocus)
            waitForRendering(page)
            const before = grabImage(page)
            // The field's ring goes round its plate.
            const ringed = item.objectName === "nowPlayingText" ? findChild(page, "djNowPlaying") : item
            const pixels = ringPixels(page, ringed, before, after)
            if (pixels < 60) ringless.push((item.objectName || String(item)) + " " + pixels + " px")
        }
        compare(ringless, [])

        send.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(slider.activeFocus, "focused: " + testCase.Window.activeFocusItem)
        DJFixture.clearCalls()
        keyClick(Qt.Key_Right)
        compare(DJFixture.calls(), ["setGainDb 3"])
    }

    // The live booth is taller than the window: Tab reaches the connection log's Copy and
    // Retry and "Hand back channel" below the fold, and each stop scrolls into view.
    function test_tabScrollsEveryBoothStopIntoView() {
        const page = makePage("green")
        const scroll = child(page, "djBoothScroll")
        verify(scroll.contentHeight > scroll.height + 200)
        child(page, "djPauseButton").forceActiveFocus(Qt.TabFocusReason)
        const report = FocusWalk.walk(testCase, scroll, function() { return testCase.Window.activeFocusItem }, 50)
        compare(report.unseen, [])
        verify(report.stops > 8, report.stops + " stops")
        verify(report.scrolled)
    }

    // The bubbles go at the 0.4 s tick once the fixture's clock says their time is up.
    function test_bubblesExpireOnTheFixturesClock() {
        const page = makePage("waiting")
        DJFixture.addBubble(1.0)
        settle()
        tryCompare(Models.dj.bubbles, "count", 1)
        tryVerify(function() { return DJFixture.prunes() > 0 }, 2000, "a tick ran")
        compare(Models.dj.bubbles.count, 1, "still young on the fixture's clock")
        DJFixture.advance(1000)
        tryCompare(Models.dj.bubbles, "count", 0, 2000)
    }

    readonly property string anaId: "44000000-0000-0000-0000-000000000000"

    // The engine's pause on its own host time: the date stepping back an hour changes nothing,
    // and the button comes back once host time reaches 10.0 s.
    function test_resyncEveryoneDimsForTheEnginesPauseWhateverTheDate() {
        const page = makePage("green")
        const grid = child(page, "djListenerGrid")
        const button = reveal(page, findChild(grid, "resyncEveryone"))
        verify(button.visible && button.enabled)
        compare(button.inkOpacity, 0.75)
        mouseClick(button)
        compare(DJFixture.calls(), ["resyncEveryone"])
        tryVerify(function() { return !button.enabled })
        compare(button.inkOpacity, 0.35)
        DJFixture.stepDateBack(3600 * 1000)
        DJFixture.advance(9999)
        DJFixture.touchCrowd()
        settle()
        verify(!button.enabled, "still in the pause at 9.999 s")
        DJFixture.advance(1)
        DJFixture.touchCrowd()
        tryVerify(function() { return button.enabled })
        compare(button.inkOpacity, 0.75)
    }

    function test_waitingForListenersWithoutResyncEveryone() {
        const page = makePage("waiting")
        const grid = child(page, "djListenerGrid")
        verify(findChild(grid, "waitingForListeners").visible)
        verify(!findChild(grid, "resyncEveryone").visible)
    }

    function test_cardsMuteResyncAndKickTheirGuest() {
        V.App.overrideReduceMotion(true)  // the card turns at once
        const page = makePage("green")
        const grid = child(page, "djListenerGrid")
        const card = reveal(page, child(grid, "listenerCard_" + anaId))
        mouseClick(findChild(card, "cardFront"))
        tryVerify(function() { return card.showingBack })
        mouseClick(findChild(card, "cardMute"))
        mouseClick(findChild(card, "cardResync"))
        mouseClick(findChild(card, "cardKick"))
        compare(DJFixture.calls(), ["toggleGuestMute Ana", "hardResyncGuest " + anaId, "kickGuest " + anaId])
    }

    function test_nowPlayingTypesSendsAndClears() {
        const page = makePage("green")
        const field = child(page, "nowPlayingText")
        compare(field.text, "Midnight City")
        field.forceActiveFocus()
        keyClick(Qt.Key_End)
        keyClick("!")
        mouseClick(child(page, "nowPlayingSend"))
        mouseClick(child(page, "nowPlayingClear"))
        compare(DJFixture.calls(), ["setNowPlayingText Midnight City!", "commitNowPlaying", "setNowPlayingText ",
                                    "commitNowPlaying"])
    }

    function test_syncToolsCopyAtOnceAndReconnectAfterConfirming() {
        const page = makePage("green")
        mouseClick(child(page, "djSyncToolsButton"))
        const popup = findChild(page, "djSyncToolsPopup")
        tryVerify(function() { return popup.opened })
        const panel = findChild(popup.contentItem, "djSyncToolsPanel")
        compare(findChild(panel, "syncToolsDelayLine").text, "DJ booth \u2014 live capture")
        verify(!findChild(panel, "syncToolsCopied").visible)
        mouseClick(findChild(panel, "syncTool_copyDiagnostics"))
        compare(DJFixture.calls(), ["copyDiagnostics"])
        tryVerify(function() { return findChild(panel, "syncToolsCopied").visible })
        mouseClick(findChild(panel, "syncTool_reconnect"))
        const dialog = findChild(panel, "syncToolsConfirm")
        tryCompare(dialog, "opened", true)
        compare(DJFixture.calls(), ["copyDiagnostics"])
        mouseClick(findChild(dialog.contentItem, "syncToolsConfirmButton"))
        compare(DJFixture.calls(), ["copyDiagnostics", "retry"])
    }

    // The banner shows in the booth only; "Open Settings" tells the engine first.
    function test_captureBannerTellsTheEngineBeforeOpeningSettings() {
        const join = makePage("denied")
        DJFixture.setRecordingAdvice("Start the sound server.")
        settle()
        compare(findChild(join, "djCaptureBanner"), null)
        join.destroy()

        const page = makePage("green")
        DJFixture.setRecordingAdvice("Start the sound server.")
        settle()
        const banner = child(page, "djCaptureBanner")
        const open = reveal(page, child(banner, "openSettingsButton"))
        mouseClick(open)
        compare(DJFixture.calls(), ["setDidSendUserToSettings"])
        verify(V.CaptureActions.settingsMessage.length > 0, "no settings program here: the banner says so")
        verify(V.CaptureActions.settingsMessage.indexOf("Start the sound server.") < 0, "the advice shows once")
    }

    function test_hostileGuestNamesOnTheCardsAreLiteral() {
        const page = makePage("green")
        DJFixture.seatHostileGuests(12)
        settle()
        tryCompare(Models.dj.channelGuests, "count", 12)
        const grid = child(page, "djListenerGrid")
        for (let i = 0; i < 12; ++i) {
            const guests = Models.dj.channelGuests
            const id = guests.data(guests.index(i, 0), Qt.UserRole + 1)
            const card = child(grid, "listenerCard_" + id)
            const name = findChild(card, "cardName")
            compare(name.textFormat, Text.PlainText)
            compare(name.text, guests.data(guests.index(i, 0), Qt.UserRole + 2))
            verify(name.text.length > 0)
        }
    }
}
