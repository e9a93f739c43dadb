import QtQuick
import QtTest
import QtQuick.Controls
import Velvane as V
import VelvaneTest

TestCase {
    id: testCase
    name: "DetailsRow"
    when: windowShown
    visible: true
    width: 1216
    height: 1600

    Component {
        id: dashboardComponent
        V.LiveDashboard { width: 1160; host: Models.host }
    }

    function init() {
        Commands.reset()
        HostFixture.reset()
        DetailsRowFixture.emptySeats()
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

    function details(dashboard) { return dashboard.host.detailsRow }

    function makeDashboard(fill) {
        fill()
        const dashboard = createTemporaryObject(dashboardComponent, testCase)
        verify(dashboard !== null)
        tryVerify(function() { return findChild(dashboard, "channelColumn2") !== null })
        waitForRendering(dashboard)
        HostFixture.reset()
        fill()
        waitForRendering(dashboard)
        return dashboard
    }
    function detailsRow() { return makeDashboard(DetailsRowFixture.showDetailsRow) }
    function monitorAndDJs() { return makeDashboard(DetailsRowFixture.showMonitorAndDJs) }

    function calls() { return HostFixture.hostCalls() }

    // The gear opens the popover; returns the panel in it.
    function openTools(dashboard) {
        mouseClick(item(dashboard, "syncToolsGear"))
        const popover = item(dashboard, "syncToolsPopover")
        tryCompare(popover, "opened", true)
        return popover.contentItem
    }
    function confirmDialog(panel) { return findChild(panel, "syncToolsConfirm") }

    function test_syncCardShowsTheRoom() {
        const dashboard = detailsRow()
        compare(item(dashboard, "syncSummary").text, "1 drifting")
        compare(details(dashboard).syncTone, 1)
        verify(Qt.colorEqual(item(dashboard, "syncDot").color, "#FFD60A"))
        // The text keeps the dot's hue, readable on the panel.
        verify(Qt.colorEqual(item(dashboard, "syncSummary").color, "#FFD60A"))
        verify(item(dashboard, "syncToolsBadge").visible)
        compare(item(dashboard, "weakConnectionsList").count, 2)
        HostFixture.setGuests(3, 3)
        tryCompare(item(dashboard, "syncSummary"), "text", "In sync")
        verify(Qt.colorEqual(item(dashboard, "syncSummary").color, "#30E37A"))
        verify(item(dashboard, "noWeakConnections").visible)
        compare(item(dashboard, "noWeakConnections").text, "No packet loss or dropouts")
    }

    function test_resyncEveryoneAsksThenActsOnTheMonitorChannel() {
        const dashboard = detailsRow()
        DetailsRowFixture.setMonitor(2, false)  // blue, monitor off
        const panel = openTools(dashboard)
        mouseClick(item(panel, "syncTool_resyncEveryone"))
        const dialog = confirmDialog(panel)
        tryCompare(dialog, "opened", true)
        compare(item(dialog.contentItem, "syncToolsConfirmTitle").text, "Resync everyone?")
        compare(calls(), [])
        mouseClick(item(dialog.contentItem, "syncToolsConfirmButton"))
        compare(calls(), ["performSyncTool resyncEveryone Blue"])
        tryCompare(dialog, "visible", false)
        verify(item(dashboard, "syncToolsPopover").opened, "the popover stays open")
    }

    function test_cancelAndDismissalCallNothing_data() {
        return [ { tag: "Cancel", how: "cancel" }, { tag: "Escape", how: "escape" }, { tag: "click outside", how: "outside" } ]
    }
    function test_cancelAndDismissalCallNothing(data) {
        const dashboard = detailsRow()
        const panel = openTools(dashboard)
        for (const action of ["resyncEveryone", "reconnect", "restartAudio", "switchToSafeSource", "resyncMyself"]) {
            mouseClick(item(panel, "syncTool_" + action))
            const dialog = confirmDialog(panel)
            tryCompare(dialog, "opened", true)
            if (data.how === "cancel") mouseClick(item(dialog.contentItem, "syncToolsCancel"))
            else if (data.how === "escape") keyClick(Qt.Key_Escape)
            else mouseClick(testCase, 2, testCase.height - 2)
            tryCompare(dialog, "visible", false)
        }
        compare(calls(), [])
    }

    function test_copyAndMeasureRunAtOnceAndCopiedSurvivesReopening() {
        const dashboard = detailsRow()
        let panel = openTools(dashboard)
        verify(!item(panel, "syncToolsCopied").visible)
        mouseClick(item(panel, "syncTool_recalculateDelay"))
        verify(!confirmDialog(panel).visible)
        verify(!item(panel, "syncToolsCopied").visible)
        mouseClick(item(panel, "syncTool_copyDiagnostics"))
        verify(!confirmDialog(panel).visible)
        compare(calls(), ["performSyncTool recalculateDelay Red", "performSyncTool copyDiagnostics Red"])
        verify(item(panel, "syncToolsCopied").visible)
        mouseClick(item(panel, "syncToolsDone"))
        tryCompare(item(dashboard, "syncToolsPopover"), "visible", false)
        verify(!dashboard.showSyncTools)
        panel = openTools(dashboard)
        verify(item(panel, "syncToolsCopied").visible, "Copied stays")
        compare(item(panel, "syncToolsDelayLine").text, "0.0 ms \u00B7 Default output \u00B7 Not measured yet")
    }

    function test_gearPanelAndDialogByKeyboardAlone() {
        const dashboard = detailsRow()
        item(item(dashboard, "startButton2"), "startButton").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(item(dashboard, "syncToolsGear").activeFocus, "Tab reaches the gear after the columns")
        keyClick(Qt.Key_Space)
        const popover = item(dashboard, "syncToolsPopover")
        tryCompare(popover, "opened", true)
        const panel = popover.contentItem
        verify(item(panel, "syncToolsDone").activeFocus, "the panel takes the keyboard")
        let guard = 0
        while (!item(panel, "syncTool_reconnect").activeFocus && guard++ < 20) keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Return)
        const dialog = confirmDialog(panel)
        tryCompare(dialog, "opened", true)
        keyClick(Qt.Key_Return)
        compare(calls(), ["performSyncTool reconnect Red"])
        tryCompare(dialog, "visible", false)
        keyClick(Qt.Key_Escape)

        tryCompare(popover, "visible", false)
        tryVerify(function() { return item(dashboard, "syncToolsGear").activeFocus }, 1000,
                  "the keyboard comes back to the gear")
    }

    function test_tilesAndMore() {
        const dashboard = detailsRow()
        const tiles = item(dashboard, "reactionTiles")
        compare(tiles.count, 8)
        compare(item(dashboard, "moreReactionsText").text, "+1")
        verify(item(dashboard, "moreReactionsTile").visible)
        compare(item(dashboard, "crowdReactionsCounts").text, "162 total \u00B7 9 types")
        const down = item(dashboard, "reactionTile_\uD83D\uDC4E")
        compare(down.border.width, 2)
        compare(String(down.border.color), "#ff2d55")
        compare(item(dashboard, "reactionTile_\uD83D\uDD25").border.width, 0)
        // Fire came only from blue.
        const fire = item(dashboard, "reactionTile_\uD83D\uDD25")
        compare(item(fire, "redBar").width, 3)
        compare(item(fire, "greenBar").width, 3)
        compare(item(fire, "blueBar").width, 22)
        DetailsRowFixture.setReactions([])
        tryCompare(tiles, "count", 0)
        verify(item(dashboard, "noReactions").visible)
        compare(item(dashboard, "crowdReactionsCounts").text, "0 total \u00B7 0 types")
    }

    // 30 churning emoji, published every turn: never more than eight tiles and the more tile.
    function test_churnNeverBuildsMoreThanNineTiles() {
        const dashboard = detailsRow()
        const tiles = item(dashboard, "reactionTiles")
        let most = 0
        for (let turn = 0; turn < 40; ++turn) {
            DetailsRowFixture.churnReactions(30, turn)
            wait(0)
            let built = 0
            const children = tiles.contentItem.children
            for (let i = 0; i < children.length; ++i)
                if (children[i].objectName.indexOf("reactionTile_") === 0 && children[i].visible) ++built
            most = Math.max(most, built + (item(dashboard, "moreReactionsTile").visible ? 1 : 0))
        }
        verify(most <= 9, "at most nine tiles, saw " + most)
        compare(item(dashboard, "moreReactionsText").text, "+22")
    }

    function test_monitorStrip() {
        const dashboard = monitorAndDJs()
        const strip = item(dashboard, "monitorStrip")
        verify(strip.visible)
        compare(strip.Accessible.name, "Monitor strip")
        const red = item(strip, "monitorButton0")
        verify(!red.enabled)
        compare(red.help, "This computer\u2019s audio is already in your speakers \u2014 monitor off so it isn\u2019t captured back.")
        compare(item(strip, "monitorButton1").Accessible.name, "Stop monitoring GREEN")
        compare(item(strip, "monitorMuteButton0").Accessible.name, "Unmute monitoring RED")
        mouseClick(item(strip, "monitorButton1"))
        mouseClick(item(strip, "monitorMuteButton2"))
        item(strip, "monitorSoloButton0").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Return)  // green's monitor button is next
        compare(calls(), ["toggleMonitor Green", "toggleMonitorMute Blue", "toggleMonitorSolo Red", "toggleMonitor Green"])
        compare(item(strip, "monitorDelayLine").text, "0.0 ms \u00B7 Default output \u00B7 Not measured yet")
    }

    function test_djRequestButtonsApproveOntoTheirChannel() {
        const dashboard = monitorAndDJs()
        const row = item(item(dashboard, "djRequests"), "djRequest0")
        compare(item(row, "djRequestName").text, "Echo")
        const redButton = item(row, "djChannelButton0"), green = item(row, "djChannelButton1"), blue = item(row, "djChannelButton2")
        verify(redButton.enabled)
        verify(!green.enabled, "Mira holds green")
        verify(!blue.enabled, "Nova holds blue")
        mouseClick(green)
        mouseClick(redButton)
        const id = dashboard.host.pendingDJs.data(dashboard.host.pendingDJs.index(0, 0), 257)
        compare(calls(), ["approveDJ " + id + " Red"])
        redButton.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(item(row, "djDenyButton").activeFocus, "Tab passes the held channels")
        keyClick(Qt.Key_Return)
        compare(calls()[1], "denyDJ " + id)
    }

    function test_channelRequests() {
        const dashboard = monitorAndDJs()
        const panel = item(dashboard, "channelRequests")
        verify(panel.visible)
        const text = item(panel, "channelRequestText")
        compare(text.text, "\u2068Nova\u2069 \u2192 RED")
        compare(text.textFormat, Text.PlainText)
        mouseClick(item(panel, "channelRequestApprove"))
        item(panel, "channelRequestDeny").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        const calls_ = calls()
        compare(calls_.length, 2)
        verify(calls_[0].indexOf("approveChannelRequest ") === 0)
        verify(calls_[1].indexOf("dismissChannelRequest ") === 0)
        compare(calls_[0].split(" ")[1], calls_[1].split(" ")[1])
    }

    function test_laneTakesBackAndKicksOnlyTheDJThere() {
        const dashboard = monitorAndDJs()
        const lane = item(dashboard, "djLane2")
        verify(lane.visible)
        verify(!item(dashboard, "startButton2").visible)
        mouseClick(item(lane, "takeBackButton"))
        compare(calls(), ["takeChannelBack Blue"])
        mouseClick(item(lane, "kickButton"))
        compare(calls().length, 2)
        verify(calls()[1].indexOf("removeDJ ") === 0, calls()[1])
        // The DJ left meanwhile: the lane is still drawn, Kick does nothing.
        DetailsRowFixture.emptySeats()
        item(lane, "kickButton").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        mouseClick(item(lane, "kickButton"))
        compare(calls().length, 2)
    }

    function test_hostileNamesShowLiterally() {
        const dashboard = monitorAndDJs()
        DetailsRowFixture.useHostileNames()
        const list = item(dashboard, "weakConnectionsList")
        tryCompare(list, "count", HostFixture.hostileNameCount())
        const requests = item(dashboard, "djRequestList")
        tryCompare(requests, "count", HostFixture.hostileNameCount())
        for (let i = 0; i < HostFixture.hostileNameCount(); ++i) {
            const what = HostFixture.hostileNameWhat(i)
            const shown = HostFixture.hostileNameShown(i)
            list.positionViewAtIndex(i, ListView.Contain)
            requests.positionViewAtIndex(i, ListView.Contain)
            waitForRendering(list)
            waitForRendering(requests)
            const row = item(list, "weakRow" + i)
            compare(item(row, "weakName").text, shown, what)
            compare(item(row, "weakName").textFormat, Text.PlainText, what)
            const request = item(requests, "djRequest" + i)
            compare(item(request, "djRequestName").text, shown, what)
            compare(item(request, "djRequestName").textFormat, Text.PlainText, what)
        }
    }

    // Twenty DJs waiting: DJ REQUESTS shows four rows and scrolls inside for the rest, so the
    // channel cards stay where four rows put them. Tab walks on into the rows out of view and
    // the list follows the focus.
    function test_aLongRequestListScrollsAndKeepsTheChannelCardsInPlace() {
        const dashboard = monitorAndDJs()
        const card = item(dashboard, "djRequests")
        const list = item(dashboard, "djRequestList")
        const columns = item(dashboard, "channelColumns")
        DetailsRowFixture.setPendingDJs(4)
        tryCompare(list, "count", 4)
        tryCompare(list, "height", 4 * 28 + 3 * 10)
        waitForRendering(dashboard)
        verify(!list.interactive, "four rows fit")
        const cardHeight = card.height
        const columnsTop = columns.mapToItem(dashboard, 0, 0).y

        DetailsRowFixture.setPendingDJs(20)
        tryCompare(list, "count", 20)
        waitForRendering(dashboard)
        compare(list.height, 4 * 28 + 3 * 10)
        compare(card.height, cardHeight)
        compare(columns.mapToItem(dashboard, 0, 0).y, columnsTop)
        verify(list.interactive)

        list.positionViewAtEnd()
        waitForRendering(list)
        verify(list.contentY > 0)
        compare(item(item(list, "djRequest19"), "djRequestName").text, "DJ 19")

        list.positionViewAtBeginning()
        waitForRendering(list)
        compare(list.contentY, 0)
        // The rows past the view are built in the background, ready for Tab.
        tryVerify(function() { return findChild(list, "djRequest4") !== null }, 1000, "the fifth row is built")
        item(item(list, "djRequest3"), "djDenyButton").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        const fifth = item(list, "djRequest4")
        verify(item(fifth, "djChannelButton0").activeFocus, "Tab goes on to the fifth row's RED")
        tryVerify(function() { return list.contentY > 0 && fifth.y + fifth.height <= list.contentY + list.height + 0.5 },
                  1000, "the fifth row scrolled into view")
        keyClick(Qt.Key_Return)
        const id = dashboard.host.pendingDJs.data(dashboard.host.pendingDJs.index(4, 0), 257)
        compare(calls(), ["approveDJ " + id + " Red"])
    }

    // 10,000 guests, 1,000 of them weak: the card keeps its eight-row height and builds only
    // the rows in view.
    function test_thousandsOfWeakGuestsKeepTheCardsHeight() {
        const dashboard = detailsRow()
        const list = item(dashboard, "weakConnectionsList")
        const card = item(dashboard, "weakConnectionsCard")
        DetailsRowFixture.setGuests(20, 2)
        tryCompare(list, "count", 10)
        // Eight rows of 16 with 8 between them, after the card's layout has run.
        tryCompare(list, "height", 8 * 16 + 7 * 8)
        waitForRendering(dashboard)
        const heightAtTen = card.height
        DetailsRowFixture.setGuests(10000, 10)
        tryCompare(list, "count", 1000)
        waitForRendering(dashboard)
        compare(list.height, 8 * 16 + 7 * 8)
        compare(card.height, heightAtTen)
        let built = 0
        const children = list.contentItem.children
        for (let i = 0; i < children.length; ++i) if (children[i].objectName.indexOf("weakRow") === 0) ++built
        verify(built < 60, built + " rows built")
        list.positionViewAtEnd()
        waitForRendering(list)
        verify(findChild(list, "weakRow999") !== null)
    }
}
