import QtQuick
import QtTest
import QtQuick.Controls
import Velvane as V
import VelvaneTest

TestCase {
    id: testCase
    name: "LiveDashboard"
    when: windowShown
    visible: true
    width: 1216
    height: 1400

    Component {
        id: dashboardComponent
        V.LiveDashboard { width: 1160; host: Models.host }
    }

    SignalSpy { id: howToJoinSpy; signalName: "howToJoinRequested" }
    SignalSpy { id: endPartySpy; signalName: "endPartyRequested" }

    function init() {
        Commands.reset()
        HostFixture.reset()
    }

    function cleanupTestCase() {
        HostFixture.reset()
        V.App.overrideReduceMotion(false)
    }

    function item(root, name) {
        const found = findChild(root, name)
        verify(found !== null, name + " is on the page")
        return found
    }

    // The first drawn bubble of a layer (a Repeater's delegates are children of its parent).
    function firstBubble(layer) {
        for (let i = 0; i < layer.children.length; ++i) {
            if (layer.children[i].objectName.indexOf("bubble") === 0) return layer.children[i]
        }
        return null
    }

    function makeLive() {
        HostFixture.showLiveDashboard()
        const dashboard = createTemporaryObject(dashboardComponent, testCase)
        verify(dashboard !== null)
        // The model applies a turn's notices after the turn.
        tryVerify(function() { return dashboard.host.dashboard.guestCount === 5 })
        tryVerify(function() { return findChild(dashboard, "channelColumn2") !== null })
        waitForRendering(dashboard)
        return dashboard
    }

    function test_headerShowsThePublishedParty() {
        const dashboard = makeLive()
        compare(item(dashboard, "partyTitle").text, "Tonight's party \u00B7 5 in")
        compare(item(dashboard, "shownPartyName").text, "Friday night (2)")
        compare(item(dashboard, "lobbyLine").text, "2 picking a channel")
        verify(item(dashboard, "outdatedGuestsLine").visible)
        compare(item(dashboard, "outdatedGuestsLine").text, "Some guests are on an older Velvane")
        verify(item(dashboard, "nameClashLine").visible)
        compare(item(dashboard, "nameClashLine").text, "Another host with this name may be running")
        verify(!item(dashboard, "captureAlertLine").visible)
        verify(!item(dashboard, "lastErrorLine").visible)

        compare(item(dashboard, "statusText0").text, "\u25CF LIVE")
        compare(item(dashboard, "statusText2").text, "OFF")
        compare(item(dashboard, "sourceLine1").text, "Night Drive")
        compare(item(dashboard, "sourceLine2").text, "Off")
        compare(item(dashboard, "listenerCount1").text, "2")
        compare(item(dashboard, "listenerPill1").Accessible.name, "2 listening")
        // The waiting line keeps its place while it is invisible.
        compare(item(dashboard, "waitingLine1").opacity, 0)
        compare(item(dashboard, "waitingLine2").opacity, 0.4)
        verify(item(dashboard, "waitingLine1").height >= 28)
        verify(item(dashboard, "muteBadge0").visible)
        compare(item(dashboard, "muteBadge0").Accessible.name, "RED muted")
        compare(item(dashboard, "muteBadge0").help, "RED is muted in your headphones")
        verify(item(dashboard, "soloBadge1").visible && item(dashboard, "headphonesBadge1").visible)
        compare(item(dashboard, "headphonesBadge1").Accessible.name, "Listening to GREEN")
        compare(item(dashboard, "skipText0").text, "\u23E9 3")
        compare(item(dashboard, "skipBadge0").ToolTip.text, "3 of 3 want a skip")
        verify(!item(dashboard, "skipBadge1").visible)
        compare(item(dashboard, "openChannel0").Accessible.name, "Open RED DJ view")
        compare(item(dashboard, "openChannel0").help, "Open this channel\u2019s DJ view")
        // Three columns side by side, one height, at least 360.
        const red = item(dashboard, "channelColumn0"), blue = item(dashboard, "channelColumn2")
        compare(red.height, blue.height)
        verify(red.height >= 360)
        verify(red.x < blue.x)
    }

    function test_onlyTheHeadlineOpensTheChannel() {
        const dashboard = makeLive()
        for (const name of ["listenerPill0", "muteBadge0", "skipBadge0", "statusPill0", "soloBadge1"]) {
            mouseClick(item(dashboard, name))
        }
        // The source menu opens without a call; Escape closes it.
        mouseClick(item(findChild(dashboard, "channelColumn0"), "sourceMenu0"))
        keyClick(Qt.Key_Escape)
        compare(HostFixture.hostCalls(), [])
        // Anywhere on the headline, bubbles above it or not.
        mouseClick(item(dashboard, "channelName0"))
        mouseClick(item(dashboard, "waitingLine2"))
        compare(HostFixture.hostCalls(), ["setFocusedChannel Red", "setFocusedChannel Blue"])
        // A bubble floating over the headline lets the click through.
        const bubble = item(dashboard, "bubble1")  // half way up the red column
        const headline = item(dashboard, "openChannel0")
        const centre = bubble.mapToItem(headline, bubble.width / 2, bubble.height / 2)
        verify(centre.y > 0 && centre.y < headline.height, "the bubble floats over the headline")
        mouseClick(headline, centre.x, centre.y)
        compare(HostFixture.hostCalls(), ["setFocusedChannel Red", "setFocusedChannel Blue", "setFocusedChannel Red"])
    }

    function test_detailsToggleAndSuperlatives() {
        const dashboard = makeLive()
        const toggle = item(dashboard, "detailsPaneToggle")
        compare(toggle.text, "Details")
        verify(!item(dashboard, "detailsPane").visible)
        mouseClick(toggle)
        compare(toggle.text, "Hide details")
        verify(item(dashboard, "detailsPane").visible)
        mouseClick(toggle)
        compare(toggle.text, "Details")
        verify(!item(dashboard, "detailsPane").visible)
        mouseClick(item(dashboard, "superlativesButton"))
        compare(HostFixture.hostCalls(), ["setShowSuperlatives true"])
    }

    function test_headerButtonsAskTheWindow() {
        const dashboard = makeLive()
        howToJoinSpy.target = dashboard
        endPartySpy.target = dashboard
        howToJoinSpy.clear()
        endPartySpy.clear()
        const howToJoin = item(dashboard, "howToJoinButton")
        verify(Qt.colorEqual(howToJoin.ink, "white"))
        mouseClick(howToJoin)
        mouseClick(item(dashboard, "endPartyButton"))
        compare(howToJoinSpy.count, 1)
        compare(endPartySpy.count, 1)
        dashboard.joinOverlayShown = true
        verify(Qt.colorEqual(howToJoin.fill, "white"))
        verify(Qt.colorEqual(howToJoin.ink, "black"))
    }

    function test_hostileNamesShowLiterally() {
        const dashboard = makeLive()
        const djName = "<b>DJ</b>\u202Eevil &amp; <img src=x>"
        HostFixture.putDJOn(0, djName)
        HostFixture.setChosenFileTitle("<i>Night</i>\nDrive")
        const red = item(dashboard, "sourceLine0"), green = item(dashboard, "sourceLine1")
        tryVerify(function() { return red.text.indexOf("DJ \u00B7 ") === 0 })
        compare(red.textFormat, Text.PlainText)
        // The name stays whole, isolated from the words before it.
        compare(red.text, "DJ \u00B7 \u2068" + djName + "\u2069")
        compare(green.textFormat, Text.PlainText)
        tryCompare(green, "text", "<i>Night</i>\uFFFDDrive")
        // The DJ's lane takes the start button's place.
        verify(item(findChild(dashboard, "channelColumn0"), "djLane0").visible)
        verify(!item(findChild(dashboard, "channelColumn0"), "startButton0").visible)
        verify(item(findChild(dashboard, "channelColumn1"), "startButton1").visible)
    }

    function test_keyboardReachesEveryControl() {
        const dashboard = makeLive()
        // Red plays this computer's audio: its monitor button is disabled and Tab passes it.
        const order = ["howToJoinButton", "endPartyButton",
                       "monitorMuteButton0", "monitorSoloButton0", "monitorButton1", "monitorMuteButton1",
                       "monitorSoloButton1", "monitorButton2", "monitorMuteButton2", "monitorSoloButton2",
                       "sourceMenu0", "openChannel0", "startButton0",
                       "sourceMenu1", "openChannel1", "startButton1", "sourceMenu2", "openChannel2", "startButton2",
                       "syncToolsGear", "connectionLogCopy", "connectionLogRetry", "detailsPaneToggle", "superlativesButton"]
        item(dashboard, order[0]).forceActiveFocus(Qt.TabFocusReason)
        for (let i = 1; i < order.length; ++i) {
            keyClick(Qt.Key_Tab)
            // The focus is on the named control or on the button inside it.
            let focused = dashboard.Window.activeFocusItem
            while (focused && focused !== item(dashboard, order[i])) focused = focused.parent
            verify(focused, order[i] + " has the focus after Tab")
        }
        item(dashboard, "openChannel1").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        compare(HostFixture.hostCalls(), ["setFocusedChannel Green", "setFocusedChannel Green"])
    }

    function test_bubblesStopTickingOnceFaded() {
        const dashboard = makeLive()
        const layer = item(dashboard, "bubbleLayer2")
        verify(!layer.ticking, "no bubble on blue: no timer")
        HostFixture.putBubbleOn(2, 0.3)
        tryVerify(function() { return layer.ticking })
        // The bubble stays in the list (the engine prunes at the next reaction), yet the layer
        // stops once it has faded.
        tryVerify(function() { return !layer.ticking }, 3000)
        compare(dashboard.host.channelBubbles[2].count, 1)
        const bubble = firstBubble(layer)
        verify(bubble !== null)
        compare(bubble.opacity, 0)
    }

    function test_reducedMotionNeverTicks() {
        V.App.overrideReduceMotion(true)
        const dashboard = makeLive()
        const layer = item(dashboard, "bubbleLayer2")
        HostFixture.putBubbleOn(2, 5)
        tryVerify(function() { return dashboard.host.channelBubbles[2].count === 1 })
        wait(100)
        verify(!layer.ticking)
        // Still drawn, at 55 % of the column's height.
        const bubble = firstBubble(layer)
        verify(bubble.opacity > 0.8)
        compare(bubble.y + bubble.height / 2, layer.height * 0.55)
        V.App.overrideReduceMotion(false)
    }

    function test_clickModeKeepsOnlyTheClickPanel() {
        HostFixture.showClickDashboard()
        const dashboard = createTemporaryObject(dashboardComponent, testCase)
        tryVerify(function() { return dashboard.host.party.mode === 0 && dashboard.host.dashboard.guestCount === 5 })
        verify(item(dashboard, "clickPanelSlot").visible)
        for (const name of ["monitorStrip", "channelColumns", "detailsRow"]) {
            verify(!item(dashboard, name).visible, name + " is hidden in click mode")
        }
        verify(item(dashboard, "connectionLogPanel").visible)
        verify(item(dashboard, "detailsPaneToggle").visible)
        verify(item(dashboard, "superlativesButton").visible)
    }
}
