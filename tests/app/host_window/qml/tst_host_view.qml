import QtQuick
import QtQuick.Controls
import QtTest
import Velvane as V
import Velvane.Panels as P
import VelvaneTest
import "../../helpers/focus_walk.js" as FocusWalk

// The host window over the host model's fixtures: the setup page's keys and error row, the
// end-party card and the join overlay, the swap dialog, the channel page, and names from the
// network drawn literally.
TestCase {
    id: testCase
    name: "HostView"
    when: windowShown
    visible: true
    width: 1280
    height: 800

    readonly property string seededName: "Friday on the roof"

    Component {
        id: roleViewComponent
        V.RoleView { width: 1280; height: 800; focus: true; host: Models.host; dj: Models.dj }
    }

    function init() {
        Commands.reset()
        HostFixture.reset()
    }

    function cleanup() {
        HostFixture.reset()
    }

    // The role view on the host window, its setup page shown and settled.
    function makeHostView() {
        const roleView = createTemporaryObject(roleViewComponent, testCase)
        verify(roleView !== null)
        roleView.forceActiveFocus()
        V.App.chooseHost()
        tryVerify(function() { return findChild(roleView, "hostView") !== null })
        const view = findChild(roleView, "hostView")
        return view
    }

    function setupField(view) {
        let field = null
        tryVerify(function() { field = findChild(view, "partyNameField"); return field !== null })
        tryVerify(function() { return field.activeFocus }, 2000, "the name field has the focus")
        return field
    }

    function child(view, name) {
        let found = null
        tryVerify(function() { found = findChild(view, name); return found !== null }, 2000, name + " is shown")
        return found
    }

    function goLive(view) {
        HostFixture.setPhase("live")
        tryVerify(function() { return view.live })
    }

    function calls() { return HostFixture.hostCalls() }

    function countOf(list, entry) {
        let n = 0
        for (let i = 0; i < list.length; ++i) if (list[i] === entry) ++n
        return n
    }

    // --- Setup page ---

    function test_setupPageShowsTheFormAndTheDraftName() {
        const view = makeHostView()
        const field = setupField(view)
        compare(field.text, seededName)
        compare(field.placeholderText, "Party name")
        compare(findChild(view, "setupTitle").text, "Name tonight’s party.")
        compare(findChild(view, "setupNote").text,
                "Guests see this as the Bonjour name. If another Velvane host is already using it, we add (2), (3)…")
        compare(findChild(view, "startPartyButton").text, "START PARTY")
        const panel = findChild(view, "setupJoinPanel")
        compare(panel.width, 520)
        compare(panel.partyName, seededName)
        compare(panel.joinCode, "")
        compare(panel.joinPayload, "")
        compare(view.implicitWidth, 1280)
        compare(view.implicitHeight, 800)
        compare(view.minimumSize, Qt.size(1024, 640))
        verify(Qt.colorEqual(view.color, P.Palette.background))
        compare(calls(), [])
    }

    function test_theTitleKeepsToTwoLinesInANarrowWindow_data() {
        return [ { tag: "1280 wide", width: 1280 }, { tag: "1024 wide, the narrowest window", width: 1024 } ]
    }

    function test_theTitleKeepsToTwoLinesInANarrowWindow(data) {
        const view = makeHostView()
        view.parent.parent.width = data.width
        const title = child(view, "setupTitle")
        tryVerify(function() { return title.width === data.width - 2 * 36 - 24 - 520 })
        verify(title.lineCount <= 2, title.lineCount + " lines")
        verify(!title.truncated)
        compare(title.minimumPixelSize, Math.round(56 * 0.55))
        compare(title.font.pixelSize, 56)
    }

    function test_typingSetsTheDraftNameAndThePreviewFollows() {
        const view = makeHostView()
        const field = setupField(view)
        field.selectAll()
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        compare(calls(), ["setDraftPartyName ", "setDraftPartyName a", "setDraftPartyName ab"])
    }

    function test_returnAndTheButtonEachStartThePartyOnce_data() {
        return [
            { tag: "Return in the name field", how: "return" },
            { tag: "Enter in the name field", how: "enter" },
            { tag: "a click on START PARTY", how: "click" },
            { tag: "Space on START PARTY", how: "space" },
            { tag: "Return on START PARTY", how: "returnOnButton" },
            { tag: "Return with an empty name", how: "empty" },
        ]
    }

    function test_returnAndTheButtonEachStartThePartyOnce(data) {
        const view = makeHostView()
        const field = setupField(view)
        const button = findChild(view, "startPartyButton")
        if (data.how === "return") keyClick(Qt.Key_Return)
        else if (data.how === "enter") keyClick(Qt.Key_Enter)
        else if (data.how === "click") mouseClick(button)
        else if (data.how === "empty") {
            HostFixture.setDraftPartyName("")
            tryCompare(field, "text", "")
            keyClick(Qt.Key_Return)
        } else {
            keyClick(Qt.Key_Tab)
            verify(button.activeFocus, "Tab moves from the field to START PARTY")
            keyClick(data.how === "space" ? Qt.Key_Space : Qt.Key_Return)
        }
        compare(countOf(calls(), "startParty"), 1)
    }

    function test_tabOrderIsTheNameFieldThenStartParty() {
        const view = makeHostView()
        const field = setupField(view)
        const button = findChild(view, "startPartyButton")
        keyClick(Qt.Key_Tab)
        verify(button.activeFocus)
        verify(findChild(button, "focusRing").visible)
        keyClick(Qt.Key_Tab)
        verify(field.activeFocus, "Tab comes back round to the name field")
        keyClick(Qt.Key_Backtab)
        verify(button.activeFocus)
    }

    function test_theErrorRowComesAndGoesWithoutAGapWhenAbsent() {
        const view = makeHostView()
        setupField(view)
        const row = findChild(view, "setupErrorRow")
        const button = findChild(view, "startPartyButton")
        const stripes = findChild(view, "stripe0")
        const topOf = function(item) { return item.mapToItem(view, 0, 0).y }
        const bottomOf = function(item) { return item.mapToItem(view, 0, item.height).y }
        verify(!row.visible)
        tryVerify(function() { return topOf(button) === bottomOf(stripes) + 24 }, 2000, "24 below the stripes")

        HostFixture.setLastError("Could not listen: address in use")
        tryVerify(function() { return row.visible })
        const error = findChild(view, "setupError")
        compare(error.text, "Could not listen: address in use")
        compare(error.textFormat, Text.PlainText)
        verify(Qt.colorEqual(error.color, "#FF453A"))
        tryVerify(function() { return topOf(error) === bottomOf(stripes) + 14 }, 2000, "14 below the stripes")
        tryVerify(function() { return topOf(button) === bottomOf(error) + 24 }, 2000, "24 below the error")

        HostFixture.setLastError("")
        tryVerify(function() { return !row.visible })
        tryVerify(function() { return topOf(button) === bottomOf(stripes) + 24 }, 2000, "no gap left behind")
    }

    function test_theLivePartyReplacesTheSetupPage() {
        const view = makeHostView()
        setupField(view)
        goLive(view)
        child(view, "liveDashboard")
        verify(findChild(view, "setupPage") === null)
        // Return no longer starts anything.
        keyClick(Qt.Key_Return)
        compare(countOf(calls(), "startParty"), 0)
    }

    // --- End-party confirmation ---

    function openEndCard(view) {
        HostFixture.setGuests(3, 7)
        HostFixture.setElapsed(95)
        view.setConfirmEnd(true)
        const card = child(view, "endPartyCard")
        // Drawn once: the button row is laid out (a click lands where the user sees it).
        waitForRendering(card)
        tryVerify(function() { return findChild(card, "confirmEndPartyButton").x > 0 })
        return card
    }

    function test_endCardShowsTheFiguresAndFollowsGuestsAndTheClock() {
        const view = makeHostView()
        goLive(view)
        openEndCard(view)
        const figures = findChild(view, "endPartyFigures")
        tryCompare(figures, "text", "3 in now · peak 7 · 1 min 35 s")
        compare(findChild(view, "endPartyTitle").text, "End tonight’s party?")
        compare(findChild(view, "endPartyNote").text,
                "Guests will lose the stream. You’ll go back to Host a party and Join as DJ.")
        HostFixture.setGuests(4, 8)
        tryCompare(figures, "text", "4 in now · peak 8 · 1 min 35 s", 1000, "a guest joining shows at once")
        HostFixture.setElapsed(96)
        tryCompare(figures, "text", "4 in now · peak 8 · 1 min 36 s", 3000, "the clock moves each second")
    }

    function test_theEndCardClosesAndKeepsTheParty_data() {
        return [
            { tag: "Keep going", how: "keepGoing" },
            { tag: "the backdrop", how: "backdrop" },
            { tag: "Escape", how: "escape" },
        ]
    }

    function test_theEndCardClosesAndKeepsTheParty(data) {
        const view = makeHostView()
        goLive(view)
        const card = openEndCard(view)
        tryVerify(function() { return findChild(view, "keepGoingButton").activeFocus }, 2000,
                  "the card takes the keyboard")
        if (data.how === "keepGoing") mouseClick(findChild(view, "keepGoingButton"))
        else if (data.how === "backdrop") mouseClick(findChild(view, "endPartyBackdrop"), 10, 10)
        else keyClick(Qt.Key_Escape)
        tryVerify(function() { return findChild(view, "endPartyCard") === null })
        verify(!view.confirmEnd)
        compare(Commands.calls, ["prepareHost in host"])
        compare(V.App.role, "host")
    }

    // The card is yellow: each button's focus mark must stand out from it, by keyboard.
    function test_theEndCardsFocusMarkShowsOnTheYellowCard() {
        const view = makeHostView()
        goLive(view)
        const card = openEndCard(view)
        const keep = findChild(view, "keepGoingButton")
        const end = findChild(view, "confirmEndPartyButton")
        tryVerify(function() { return keep.activeFocus })
        keyClick(Qt.Key_Tab)
        tryVerify(function() { return end.activeFocus })
        keyClick(Qt.Key_Backtab)
        tryVerify(function() { return keep.activeFocus })
        for (const button of [keep, end]) {
            const ring = findChild(button, "focusRing")
            verify(ring !== null)
            // Distance from the card's yellow: the old ring was that same yellow.
            const c = ring.border.color, y = P.Palette.yellow
            const distance = Math.abs(c.r - y.r) + Math.abs(c.g - y.g) + Math.abs(c.b - y.b)
            verify(distance > 1.0, button.objectName + " ring " + c)
        }
        verify(findChild(keep, "focusRing").visible)
    }

    function test_aClickOnTheCardItselfKeepsItOpen() {
        const view = makeHostView()
        goLive(view)
        const card = openEndCard(view)
        mouseClick(card, 10, 10)
        wait(50)
        verify(view.confirmEnd)
    }

    function test_endPartyRunsNewPartyThenTheChooser() {
        const view = makeHostView()
        goLive(view)
        openEndCard(view)
        mouseClick(findChild(view, "confirmEndPartyButton"))
        // In the same turn: newParty ran while the role was still host, then the chooser.
        compare(Commands.calls, ["prepareHost in host", "newParty in host"])
        compare(V.App.role, "choose")
    }

    // The dashboard's two header buttons open the overlays.
    function test_theDashboardOpensTheJoinOverlayAndTheEndCard() {
        const view = makeHostView()
        goLive(view)
        const dashboard = child(view, "liveDashboard")
        waitForRendering(dashboard)
        mouseClick(findChild(dashboard, "howToJoinButton"))
        verify(view.showJoinOverlay)
        child(view, "joinCard")
        tryVerify(function() { return dashboard.joinOverlayShown })
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return findChild(view, "joinCard") === null })
        mouseClick(findChild(dashboard, "endPartyButton"))
        verify(view.confirmEnd)
        child(view, "endPartyCard")
        compare(Commands.calls, ["prepareHost in host"])
    }

    function test_theEndCardShowsInTheSetupPhaseToo() {
        const view = makeHostView()
        setupField(view)
        openEndCard(view)
        // Return belongs to the card now, not to START PARTY.
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !view.confirmEnd })
        compare(countOf(calls(), "startParty"), 0)
    }

    // --- Join overlay ---

    function test_joinOverlayShowsTheLivePartyAndCloses_data() {
        return [
            { tag: "Got it", how: "gotIt" },
            { tag: "the backdrop", how: "backdrop" },
            { tag: "Escape", how: "escape" },
        ]
    }

    function test_joinOverlayShowsTheLivePartyAndCloses(data) {
        const view = makeHostView()
        HostFixture.setJoin("Roof (2)", "10.0.0.5", 49152)
        goLive(view)
        view.setShowJoinOverlay(true)
        const card = child(view, "joinCard")
        const panel = findChild(view, "overlayJoinPanel")
        tryCompare(panel, "partyName", "Roof (2)")
        compare(panel.joinPayload, "velvane://10.0.0.5:49152")
        compare(panel.joinCode.length, 6)
        verify(card.width <= 720)
        const gotIt = findChild(view, "gotItButton")
        // "Got it" at the card's trailing edge, above the panel.
        compare(gotIt.mapToItem(card, gotIt.width, 0).x, card.width - 24)
        verify(gotIt.mapToItem(card, 0, gotIt.height).y <= panel.mapToItem(card, 0, 0).y)

        if (data.how === "gotIt") mouseClick(gotIt)
        else if (data.how === "backdrop") mouseClick(findChild(view, "joinBackdrop"), 10, 10)
        else keyClick(Qt.Key_Escape)
        tryVerify(function() { return findChild(view, "joinCard") === null })
        verify(!view.showJoinOverlay)
    }

    function test_joinOverlayNeedsTheLiveParty() {
        const view = makeHostView()
        setupField(view)
        view.setShowJoinOverlay(true)
        wait(50)
        verify(findChild(view, "joinCard") === null, "not while the party is being set up")
        goLive(view)
        child(view, "joinCard")
        HostFixture.setPhase("setup")
        tryVerify(function() { return findChild(view, "joinCard") === null })
    }

    function test_joinOverlayBeforeAnyPortHasNoCode() {
        const view = makeHostView()
        goLive(view)
        view.setShowJoinOverlay(true)
        const panel = child(view, "overlayJoinPanel")
        compare(panel.joinCode, "")
        compare(panel.joinPayload, "")
    }

    // --- Channel page ---

    function test_aFocusedChannelTakesTheDashboardsPlaceAndItsSize() {
        const view = makeHostView()
        goLive(view)
        HostFixture.setFocusedChannel(2)
        const page = child(view, "channelPage")
        compare(page.channel, 2)
        verify(findChild(view, "liveDashboard") === null)
        compare(view.implicitWidth, 720)
        compare(view.implicitHeight, 820)
        compare(view.minimumSize, Qt.size(560, 640))
        compare(view.color.a, 0)

        page.showHowToJoin()
        verify(view.showJoinOverlay)
        const card = child(view, "joinCard")
        verify(card.mapToItem(view, 0, 0).y >= 0)

        keyClick(Qt.Key_Escape)
        tryVerify(function() { return findChild(view, "joinCard") === null })
        mouseClick(findChild(view, "channelBackButton"))
        compare(calls()[calls().length - 1], "setFocusedChannel none")
    }

    function test_superlativesOnlyWhileLive() {
        const view = makeHostView()
        HostFixture.setShowSuperlatives(true)
        wait(50)
        verify(findChild(view, "superlativesView") === null)
        goLive(view)
        child(view, "superlativesView")
        mouseClick(findChild(view, "superlativesDoneButton"))
        compare(calls()[calls().length - 1], "setShowSuperlatives false")
    }

    // Tab walks the live dashboard with its details pane open, down to the party log and the
    // superlatives: each stop scrolls into view (the details pane's lay below the fold).
    function test_tabScrollsEveryDashboardStopIntoView() {
        HostFixture.showDetailsPane()
        const view = makeHostView()
        goLive(view)
        view.showDetailsPane = true
        const scroll = child(view, "dashboardScroll")
        tryVerify(function() { return scroll.contentHeight > scroll.height + 200 })
        child(view, "endPartyButton").forceActiveFocus(Qt.TabFocusReason)
        const report = FocusWalk.walk(testCase, scroll, function() { return testCase.Window.activeFocusItem }, 60)
        compare(report.unseen, [])
        verify(report.stops > 20, report.stops + " stops")
        verify(report.scrolled)
    }

    function test_presentationStateIsFreshForEachHostWindow() {
        let view = makeHostView()
        goLive(view)
        view.setShowJoinOverlay(true)
        view.setConfirmEnd(true)
        V.App.finishHosting()
        tryVerify(function() { return V.App.role === "choose" })
        V.App.chooseHost()
        tryVerify(function() { view = findChild(testCase, "hostView"); return view !== null })
        verify(!view.showJoinOverlay)
        verify(!view.confirmEnd)
        verify(findChild(view, "joinCard") === null)
    }

    // --- DJ swap dialog ---

    function swapDialog(view) {
        const dialog = findChild(view, "swapDialog")
        tryVerify(function() { return dialog.opened })
        return dialog
    }

    function test_swapDialogTitleAndButtons_data() {
        return [
            { tag: "Swap", button: "swapConfirmButton", call: "confirmDJSwap" },
            { tag: "Cancel", button: "swapCancelButton", call: "cancelDJSwap" },
            { tag: "Escape", button: "", call: "cancelDJSwap" },
        ]
    }

    function test_swapDialogTitleAndButtons(data) {
        const view = makeHostView()
        goLive(view)
        HostFixture.proposeSwap("Ana", 0, "Ben", 2)
        const dialog = swapDialog(view)
        // The names are isolated from the words around them.
        compare(dialog.title, "Swap \u2068Ana\u2069 and \u2068Ben\u2069 between Red and Blue?")
        compare(dialog.header.text, dialog.title)
        compare(dialog.header.textFormat, Text.PlainText)
        if (data.button !== "") mouseClick(findChild(dialog.footer, data.button))
        else keyClick(Qt.Key_Escape)
        tryVerify(function() { return !dialog.visible })
        compare(calls(), [data.call])
    }

    function test_aSwapClearedByTheEngineClosesTheDialogWithoutACall() {
        const view = makeHostView()
        goLive(view)
        HostFixture.proposeSwap("Ana", 0, "Ben", 2)
        const dialog = swapDialog(view)
        HostFixture.clearSwap()
        tryVerify(function() { return !dialog.visible })
        compare(dialog.title, "Swap")
        compare(calls(), [])
    }

    // --- Names from the network ---

    function test_hostileNamesShowLiterally() {
        const view = makeHostView()
        for (let i = 0; i < HostFixture.hostileNameCount(); ++i) {
            const what = HostFixture.hostileNameWhat(i)
            HostFixture.setPhase("setup")
            HostFixture.useHostileName(i)
            const shown = HostFixture.hostileNameShown(i)
            const field = child(view, "partyNameField")
            tryCompare(field, "text", shown, 2000, what)
            compare(findChild(view, "setupJoinPanel").partyName, shown, what)
            if (what === "bold markup") compare(field.text, "<b>bold</b>")

            goLive(view)
            view.setShowJoinOverlay(true)
            const panel = child(view, "overlayJoinPanel")
            compare(panel.partyName, shown, what)
            const dialog = swapDialog(view)
            compare(dialog.header.text, Models.host.djSwap.djSwapTitle, what)
            compare(dialog.header.textFormat, Text.PlainText, what)
            if (what === "bold markup")
                verify(dialog.header.text.indexOf("<b>bold</b>") >= 0, "the tags are in the title as text")
            HostFixture.clearSwap()
            tryVerify(function() { return !dialog.visible })
            view.setShowJoinOverlay(false)
        }
        compare(countOf(calls(), "startParty"), 0)
    }
}
