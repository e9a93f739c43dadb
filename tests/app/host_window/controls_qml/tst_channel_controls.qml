import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtTest
import Velvane.Panels as P
import VelvaneControlsTest

TestCase {
    id: testCase
    name: "ChannelControls"
    when: windowShown
    width: 900
    height: 700
    visible: true  // the controls under test are drawn and clicked

    // The saved screens show the controls on the window's own background.
    function initTestCase() {
        testCase.Window.window.color = P.Palette.background
    }

    Component {
        id: menuComponent
        P.ChannelSourceMenu {
            x: 20; y: 20
            host: Fixture.host
            channel: 0
            property int howToJoin: 0
            onShowHowToJoin: howToJoin++
        }
    }
    Component {
        id: buttonComponent
        P.StartChannelButton {
            x: 240; y: 600
            width: 300
            host: Fixture.host
            channel: 0
            property int howToJoin: 0
            onShowHowToJoin: howToJoin++
        }
    }
    Component {
        id: barsComponent
        P.LevelBars {
            width: 200; height: 48
            barCount: 24
        }
    }

    function init() {
        Fixture.reset()
    }

    function cleanup() {
        // A failed test may leave a popup open over the next one's controls.
        keyClick(Qt.Key_Escape)
    }

    function texts(list) {
        const out = []
        for (let i = 0; i < list.length; ++i) out.push(list[i].text)
        return out
    }

    function menuTexts(menu) {
        const out = []
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item.text !== "") out.push(item.text)
        }
        return out
    }

    function openMenu(control) {
        const button = findChild(control, "sourceMenuButton")
        button.forceActiveFocus()
        keyClick(Qt.Key_Space)
        const menu = findChild(control, "sourceMenuPopup")
        tryVerify(function() { return menu.opened })
        return menu
    }

    function test_menuLabelNameAndItems() {
        Fixture.setTestTracks(["Warm-up", "<b>Bass</b>"])
        Fixture.addDJ("<i>Ana</i>", -1, true)
        Fixture.setSource(0, "crowdQueue", true)
        const control = createTemporaryObject(menuComponent, testCase, {live: true})
        compare(findChild(control, "sourceMenuLabel").text, "Queue")
        compare(findChild(control, "sourceMenuLabel").textFormat, Text.PlainText)
        compare(findChild(control, "sourceMenuButton").Accessible.name, "Channel source, Crowd Queue")
        verify(Qt.colorEqual(findChild(control, "sourceMenuLabel").color, "white"))

        const menu = openMenu(control)
        compare(menuTexts(menu), ["This computer", "Off", "This computer's audio", "Sync Check", "Test tracks",
                                  "Warm-up", "<b>Bass</b>", "Crowd Queue", "Choose file\u2026", "Assign a DJ",
                                  "<i>Ana</i>"])
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !menu.opened })
    }

    function test_livePillAndMutedInk() {
        const control = createTemporaryObject(menuComponent, testCase, {menuStyle: "livePill", live: false, channel: 1})
        compare(findChild(control, "sourceMenuLabel").text, "OFF")
        verify(Qt.colorEqual(findChild(control, "sourceMenuLabel").color, P.Palette.mutedText))
        control.live = true
        compare(findChild(control, "sourceMenuLabel").text, "\u25CF LIVE")
        verify(Qt.colorEqual(findChild(control, "sourceMenuLabel").color, P.Palette.greenInk))
    }

    function test_pickingASourceGoesToTheHost() {
        const control = createTemporaryObject(menuComponent, testCase)
        const menu = openMenu(control)
        // Down to "Sync Check": Off, This computer's audio, Sync Check (headers are skipped).
        for (let i = 0; i < 3; ++i) keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return !menu.opened })
        compare(Fixture.calls(), ["chooseSource Sync Check RED"])
    }

    function test_theHoldingDJLeadsTheMenu() {
        Fixture.addDJ("Cleo <script>", 0, false)
        const control = createTemporaryObject(menuComponent, testCase)
        compare(findChild(control, "sourceMenuLabel").text, "Cleo <script>")
        compare(findChild(control, "sourceMenuButton").Accessible.name, "Channel source, Cleo <script>")
        const menu = openMenu(control)
        compare(menuTexts(menu)[0], "Cleo <script>")
        verify(!menu.itemAt(0).enabled)
        keyClick(Qt.Key_Escape)
    }

    function test_assignDJEmptyPopoverAndHowToJoin() {
        const control = createTemporaryObject(menuComponent, testCase)
        const menu = openMenu(control)
        const items = menuTexts(menu)
        compare(items[items.length - 1], "Assign a DJ")
        menu.itemAt(menu.count - 1).triggered()
        const popover = findChild(control, "assignDJPopover")
        tryVerify(function() { return popover.opened })
        const empty = findChild(popover.contentItem, "assignDJEmptyState")
        verify(empty.visible)
        mouseClick(findChild(empty, "howToJoinButton"))
        tryVerify(function() { return !popover.opened })
        compare(control.howToJoin, 1)
    }

    function test_popoverRowsAssignAndShowNamesLiterally() {
        Fixture.addDJ("<b>Bo</b>", 2, false)
        Fixture.addDJ("Ana", -1, true)
        const control = createTemporaryObject(menuComponent, testCase)
        const popover = findChild(control, "assignDJPopover")
        popover.open()
        tryVerify(function() { return popover.opened })
        waitForItemPolished(popover.contentItem)
        const rows = []
        for (let i = 0; i < popover.contentItem.children.length; ++i) {
            const child = popover.contentItem.children[i]
            if (child.objectName === "djRow") rows.push(child)
        }

        // Name order: the collator puts "<" before letters.
        compare(texts(rows), ["<b>Bo</b> \u00B7 Blue", "Ana"])
        compare(rows[0].contentItem.textFormat, Text.PlainText)
        verify(!findChild(popover.contentItem, "assignDJEmptyState").visible)
        mouseClick(rows[0])
        tryVerify(function() { return !popover.opened })
        compare(Fixture.calls(), ["assignDJ <b>Bo</b> RED"])
    }

    function chooserOf(button) {
        return findChild(button, "startChooser")
    }

    // Opens the chooser with a click and waits until its rows are laid out.
    function openChooser(button) {
        mouseClick(findChild(button, "startButton"))
        const chooser = chooserOf(button)
        tryVerify(function() { return chooser.opened })
        waitForItemPolished(chooser.contentItem)
        return chooser
    }

    function optionButtons(chooser) {
        const out = []
        const column = chooser.contentItem
        for (let i = 0; i < column.children.length; ++i) {
            const child = column.children[i]
            if (child.objectName.indexOf("option_") === 0) out.push(child)
        }
        return out
    }

    function test_windowHoldsTheControls() {
        verify(testCase.Window.window.height >= 480, "window " + testCase.Window.window.width + "x" + testCase.Window.window.height)
    }

    function test_stopStopsWithoutAChooser() {
        const button = createTemporaryObject(buttonComponent, testCase, {live: true})
        const start = findChild(button, "startButton")
        compare(start.text, "STOP RED")
        compare(start.Accessible.name, "STOP RED")
        const p = start.mapToItem(null, 0, 0)
        mouseClick(start)
        compare(Fixture.calls(), ["stopChannel RED"])
        verify(!chooserOf(button).opened)
    }

    function test_chooserListsOptionsAndStarts() {
        Fixture.setTestTracks(["Warm-up", "<b>Bass</b>"])
        const button = createTemporaryObject(buttonComponent, testCase)
        compare(findChild(button, "startButton").text, "START RED")
        const chooser = openChooser(button)
        compare(findChild(chooser.contentItem, "chooserTitle").text, "What do you want to play on Red?")
        const options = optionButtons(chooser)
        compare(texts(options), ["This computer's audio", "Sync Check", "Warm-up", "<b>Bass</b>", "Crowd Queue",
                                 "Choose file\u2026"])
        compare(options[3].contentItem.textFormat, Text.PlainText)
        verify(findChild(chooser.contentItem, "assignDJEmptyState").visible)
        verify(findChild(chooser.contentItem, "cancelButton").visible)
        mouseClick(options[0])
        tryVerify(function() { return !chooser.opened })
        compare(Fixture.calls(), ["setSource This computer's audio RED", "startChannel RED"])
    }

    function test_chooserDJOptionsInNameOrder() {
        Fixture.addDJ("Bo", 2, false)
        Fixture.addDJ("Ana", -1, true)
        Fixture.addDJ("Gil", 1, false)
        const button = createTemporaryObject(buttonComponent, testCase, {channel: 1})
        const chooser = openChooser(button)
        const titles = texts(optionButtons(chooser))
        compare(titles.slice(titles.length - 2), ["Assign a DJ \u00B7 Ana", "Assign a DJ \u00B7 Bo \u00B7 Blue"])
        verify(!findChild(chooser.contentItem, "assignDJEmptyState").visible)
        chooser.close()
    }

    function panelsOf(button) {
        return findChild(button, "channelFilePanels")
    }

    function test_aDJWhoAsksWhileTheChooserIsOpenTurnsUp() {
        const button = createTemporaryObject(buttonComponent, testCase)
        const chooser = openChooser(button)
        const empty = findChild(chooser.contentItem, "assignDJEmptyState")
        verify(empty.visible)
        Fixture.addDJ("Ana", -1, true)
        tryVerify(function() { return !empty.visible })
        const titles = texts(optionButtons(chooser))
        compare(titles[titles.length - 1], "Assign a DJ \u00B7 Ana")
        chooser.close()
    }

    function test_chooseFileWaitsForThePanel() {
        const button = createTemporaryObject(buttonComponent, testCase)
        const panels = panelsOf(button)
        const bridge = findBridge(button)
        const chooser = chooserOf(button)
        const pickChooseFile = function() {
            openChooser(button)
            const options = optionButtons(chooser)
            compare(options[options.length - 1].text, "Choose file…")
            mouseClick(options[options.length - 1])
            tryVerify(function() { return panels.filePanel.visible })
            verify(bridge.panelOpen)
            compare(panels.filePanel.title, "Choose a track")
            verify(chooser.opened, "the chooser stays open while the panel runs")
        }
        // A cancel closes the chooser and starts nothing.
        pickChooseFile()
        panels.filePanel.reject()
        tryVerify(function() { return !chooser.opened })
        verify(!bridge.panelOpen)
        compare(Fixture.calls(), [])

        pickChooseFile()
        const file = Fixture.makeFile("one.mp3")
        // The choice as the panel hands it over (its own file list is the platform's).
        bridge.panelAccepted([file])
        panels.filePanel.close()
        tryVerify(function() { return !chooser.opened })
        compare(Fixture.calls(), ["chooseFile " + file.toString().substring("file://".length) + " RED", "startChannel RED"])
    }

    function test_anOKWithoutAFileIsACancel() {
        const button = createTemporaryObject(buttonComponent, testCase)
        const bridge = findBridge(button)
        bridge.pickStartOption(0, "chooseFile", false)
        verify(bridge.panelOpen)
        panelsOf(button).filePanel.close()
        bridge.panelAccepted([])
        verify(!bridge.panelOpen)
        compare(Fixture.calls(), [])
    }

    function test_addTestTracksHandsAllFilesOver() {
        const button = createTemporaryObject(buttonComponent, testCase)
        const panels = panelsOf(button)
        const bridge = findBridge(button)
        bridge.addTestTracks()
        tryVerify(function() { return panels.filePanel.visible })
        compare(panels.filePanel.title, "Add Test Track\u2026")
        compare(panels.filePanel.fileMode, FileDialog.OpenFiles)
        bridge.panelAccepted([Fixture.makeFile("a.mp3"), Fixture.makeFile("b.wav"), Fixture.makeFile("c.m4a")])
        panels.filePanel.close()
        compare(Fixture.calls(), ["addTestTracks 3"])
        // Nothing chosen: a cancel.
        bridge.addTestTracks()
        bridge.panelAccepted([])
        panels.filePanel.close()
        verify(!bridge.panelOpen)
        compare(Fixture.calls(), ["addTestTracks 3"])
    }

    function test_anUnreadableChoiceStartsNothing() {
        Fixture.refuseChoices(true)
        const button = createTemporaryObject(buttonComponent, testCase)
        const panels = panelsOf(button)
        const chooser = openChooser(button)
        const options = optionButtons(chooser)
        compare(options[2].text, "Crowd Queue")
        mouseClick(options[2])  // without a folder: the folder panel first
        tryVerify(function() { return panels.folderPanel.visible })
        compare(panels.folderPanel.title, "Choose a music folder for Crowd Queue")
        panels.folderPanel.selectedFolder = "file:///nowhere/Music"
        panels.folderPanel.accept()
        tryVerify(function() { return !chooser.opened })
        compare(Fixture.calls(), ["setCrowdQueueFolder /nowhere/Music"])
    }

    function test_crowdQueueWithAFolderStartsAtOnce() {
        Fixture.setFolder("/music/Party")
        const button = createTemporaryObject(buttonComponent, testCase)
        const chooser = openChooser(button)
        mouseClick(optionButtons(chooser)[2])
        tryVerify(function() { return !chooser.opened })
        verify(!findBridge(button).panelOpen)
        compare(Fixture.calls(), ["setSource Crowd Queue RED", "startChannel RED"])
    }

    function test_howToJoinClosesTheChooserThenTellsTheOwner() {
        const button = createTemporaryObject(buttonComponent, testCase)
        const chooser = openChooser(button)
        mouseClick(findChild(chooser.contentItem, "howToJoinButton"))
        tryVerify(function() { return !chooser.opened })
        compare(button.howToJoin, 1)
        compare(Fixture.calls(), [])
    }

    function test_chooserByKeyboard() {
        const button = createTemporaryObject(buttonComponent, testCase)
        const start = findChild(button, "startButton")
        start.forceActiveFocus()
        keyClick(Qt.Key_Space)
        const chooser = chooserOf(button)
        tryVerify(function() { return chooser.opened })
        tryVerify(function() { return optionButtons(chooser)[0].activeFocus })
        keyClick(Qt.Key_Down)
        verify(optionButtons(chooser)[1].activeFocus)
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !chooser.opened })
        compare(Fixture.calls(), [])
    }

    function findBridge(button) {
        for (let i = 0; i < button.data.length; ++i) {
            const child = button.data[i]
            if (child.panelOpen !== undefined && child.pickStartOption !== undefined) return child
        }
        return null
    }

    function test_levelBarsStillAndShared() {
        const still = createTemporaryObject(barsComponent, testCase, {active: false, spectrum: Fixture.host.spectra[0]})
        verify(!still.ticking)
        compare(still.opacity, 0.35)
        const levels = still.levels()
        compare(levels.slice(0, 4).map(function(v) { return Math.round(v * 100) / 100 }), [0.12, 0.16, 0.2, 0.12])

        const calm = createTemporaryObject(barsComponent, testCase, {active: true, reduceMotion: true})
        verify(!calm.ticking)
        compare(calm.opacity, 1)

        const a = createTemporaryObject(barsComponent, testCase, {active: true, spectrum: Fixture.host.spectra[1]})
        const b = createTemporaryObject(barsComponent, testCase, {active: true, spectrum: Fixture.host.spectra[1]})
        verify(a.ticking && b.ticking)
        const ticks = a.sharedTicks()
        tryVerify(function() { return a.sharedTicks() > ticks + 1 })
        compare(a.copiesAtLastTick(), 1, "one copy of the bands per spectrum per tick")
        // Idle bands are 0.08.
        compare(Math.round(a.levels()[0] * 100) / 100, 0.08)
        a.active = false
        b.active = false
        verify(!a.ticking && !b.ticking)
    }

    function test_levelBarsRepaintOnlyWhenTheyMove() {
        // A live row over a meter that hears nothing: its bars settle, then stand still.
        const bars = createTemporaryObject(barsComponent, testCase, {active: true, spectrum: Fixture.host.spectra[2]})
        verify(bars.ticking)
        let ticks = bars.sharedTicks()
        tryVerify(function() { return bars.sharedTicks() > ticks + 2 && bars.paints() > 0 })
        const still = bars.paints()
        ticks = bars.sharedTicks()
        tryVerify(function() { return bars.sharedTicks() > ticks + 4 })
        compare(bars.paints(), still, "no repaint while every bar stands still")

        // Sound reaches the meter: the bars move at the next tick.
        Fixture.feedSpectrum(2, 440)
        tryVerify(function() { return bars.paints() > still })
        verify(bars.levels().some(function(level) { return level > 0.5 }))

        // Without a meter the idle wave moves at every tick.
        const wave = createTemporaryObject(barsComponent, testCase, {active: true})
        tryVerify(function() { return wave.paints() > 0 })
        const painted = wave.paints()
        tryVerify(function() { return wave.paints() >= painted + 3 })

        // Out of sight the row leaves the tick, and comes back when shown again.
        wave.visible = false
        verify(!wave.ticking)
        ticks = wave.sharedTicks()
        tryVerify(function() { return wave.sharedTicks() > ticks })  // a frame asked for before may still come
        const hidden = wave.paints()
        ticks = wave.sharedTicks()
        tryVerify(function() { return wave.sharedTicks() > ticks + 3 })
        compare(wave.paints(), hidden, "no repaint while hidden")
        wave.visible = true
        verify(wave.ticking)
        tryVerify(function() { return wave.paints() > hidden })
    }

    // The named screens: saved for people to look at (test-artifacts/screens/<name>.png).
    function saveScreen(name) {
        verify(Fixture.saveScreen(testCase, name), name)
    }

    // Every interactive item of a screen is named for a screen reader, and the named ones
    // include `expected`.
    function checkAccessibility(root, expected) {
        const lines = Fixture.accessibleControls(root)
        for (const line of lines) verify(line.indexOf("problem: ") !== 0, line)
        for (const name of expected) verify(lines.indexOf(name) >= 0, name + " in " + JSON.stringify(lines))
    }

    function test_screens() {
        Fixture.setTestTracks(["Warm-up", "<b>Bass</b>"])
        Fixture.addDJ("Ana", -1, true)
        Fixture.setSource(0, "system", true)
        const control = createTemporaryObject(menuComponent, testCase, {live: true})
        const menu = openMenu(control)
        waitForItemPolished(menu.contentItem)
        saveScreen("source-menu")
        checkAccessibility(menu.contentItem, ["Crowd Queue", "Choose file\u2026"])
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !menu.opened })

        Fixture.reset()
        const lone = createTemporaryObject(menuComponent, testCase, {x: 20, y: 20})
        const popover = findChild(lone, "assignDJPopover")
        popover.open()
        tryVerify(function() { return popover.opened })
        waitForItemPolished(popover.contentItem)
        saveScreen("assign-dj-empty")
        checkAccessibility(popover.contentItem, ["Close", "How to join"])
        popover.close()

        Fixture.setTestTracks(["Warm-up", "Bass drop"])
        const button = createTemporaryObject(buttonComponent, testCase)
        const chooser = openChooser(button)
        saveScreen("start-chooser")
        checkAccessibility(chooser.contentItem, ["Crowd Queue", "Cancel"])
        chooser.close()
    }
}
