import QtQuick
import QtTest
import QtQuick.Controls
import Velvane as V
import VelvaneTest
import "../../helpers/focus_walk.js" as FocusWalk

// The click-track row, the details pane and the Settings view over the host model with a
// recording engine port: what each control calls, by mouse and by keyboard.
TestCase {
    id: testCase
    name: "DetailsAndSettings"
    when: windowShown
    visible: true
    width: 1216
    height: 900

    Component {
        id: clickComponent
        V.ClickTrackPanel {
            width: 900
            details: Models.host.detailsPane
        }
    }
    Component {
        id: detailsComponent
        V.DetailsPane { width: 1100; host: Models.host }
    }
    Component {
        id: settingsComponent
        V.SettingsView { width: 540; height: 420; host: Models.host }
    }

    function init() {
        Commands.reset()
        HostFixture.reset()
        HostFixture.setSavedPartyName("")
        // The model takes the reset after the turn.
        tryVerify(function() { return Models.host.party.partyPhase === "setup" })
        tryVerify(function() { return Models.host.settings.testTracks.count === 0 })
    }

    function cleanupTestCase() {
        HostFixture.reset()
    }

    function item(root, name) {
        const found = findChild(root, name)
        verify(found !== null, name + " is on the page")
        return found
    }

    function calls() { return HostFixture.hostCalls() }
    function callsStartingWith(prefix) {
        return calls().filter(function(call) { return call.indexOf(prefix) === 0 })
    }

    // One key a turn, as a person types: the model takes each publication in between.
    function typeText(text) {
        for (let i = 0; i < text.length; ++i) {
            keyClick(text[i])
            wait(1)
        }
    }

    // --- click-track row ---

    function test_returnTogglesTheClick() {
        const panel = createTemporaryObject(clickComponent, testCase)
        waitForRendering(panel)
        compare(item(panel, "clickToggleButton").text, "Start")
        compare(item(panel, "clickStateText").text, "Idle")
        keyClick(Qt.Key_Return)
        compare(calls(), ["startClick"])

        HostFixture.setPlaying(true)
        tryCompare(item(panel, "clickToggleButton"), "text", "Stop")
        compare(item(panel, "clickStateText").text, "Playing")
        keyClick(Qt.Key_Return)
        compare(calls(), ["startClick", "stopClick"])
        mouseClick(item(panel, "clickToggleButton"))
        compare(calls(), ["startClick", "stopClick", "stopClick"])
        // Another control with the focus takes Return itself.
        const other = createTemporaryObject(otherButton, testCase, { y: 200 })
        other.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(calls(), ["startClick", "stopClick", "stopClick"])
        compare(other.presses, 1)
    }

    Component {
        id: otherButton
        Button {
            property int presses: 0
            text: "Other"
            Keys.onReturnPressed: ++presses
        }
    }

    // --- details pane ---

    function test_modePickerAndDelayCallTheEngineAndShowItsValues() {
        HostFixture.showDetailsPane()
        const pane = createTemporaryObject(detailsComponent, testCase)
        tryVerify(function() { return item(pane, "liveModeSettings").visible })
        waitForRendering(pane)
        compare(item(pane, "bufferDelayLabel").text, "750 ms")
        // Guests listen: "Click test" asks first; "Keep playing" (which has the keyboard) keeps
        // the mode, the confirm switches.
        mouseClick(item(pane, "modePickerSegment0"))
        const dialog = item(pane, "modeQuestionDialog")
        tryVerify(function() { return dialog.opened })
        compare(calls(), [])
        keyClick(Qt.Key_Space)
        tryVerify(function() { return !dialog.visible })
        compare(calls(), [])
        mouseClick(item(pane, "modePickerSegment0"))
        tryVerify(function() { return dialog.opened })
        mouseClick(findChild(dialog.contentItem, "confirmClickTestButton"))
        compare(calls(), ["setMode click"])
        // The picker shows the engine's mode, not the click.
        verify(item(pane, "modePickerSegment1").checked)
        verify(!item(pane, "modePickerSegment0").checked)
        // By keyboard: the slider steps by 10.
        const slider = item(pane, "bufferDelaySlider")
        slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(calls()[calls().length - 1], "setBufferDelay 760")
        HostFixture.setMode(0)
        tryVerify(function() { return !item(pane, "liveModeSettings").visible })
    }

    function test_eightLogLinesOldestFirstAndTheExportAsksForAFile() {
        HostFixture.showDetailsPane()
        const pane = createTemporaryObject(detailsComponent, testCase)
        tryVerify(function() { return findChild(pane, "partyLogLine7") !== null })
        verify(findChild(pane, "partyLogLine8") === null)
        verify(item(pane, "partyLogLine0").text.indexOf("\tguest-join\tevent 5") > 0)
        verify(item(pane, "partyLogLine7").text.indexOf("\tchannel-stop\tevent 12") > 0)
        const spy = createTemporaryObject(saveSpy, testCase, { target: Models.host.detailsPane })
        const button = item(pane, "exportPartyLogButton")
        button.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][2], "velvane-party-log-2026-03-07.txt")
        verify(Models.host.detailsPane.savePanelOpen)
        Models.host.detailsPane.saveRejected()
        verify(!Models.host.detailsPane.savePanelOpen)
        compare(item(pane, "exportError").visible, false)
    }

    Component {
        id: saveSpy
        SignalSpy { signalName: "saveRequested" }
    }

    // Choosing a file that exists asks before anything is written; "Cancel" (or Escape) goes
    // back to the save panel, in the file's folder, and the file stays as it was.
    function test_aFileThatExistsIsReplacedOnlyAfterAsking() {
        HostFixture.showDetailsPane()
        const pane = createTemporaryObject(detailsComponent, testCase)
        const details = Models.host.detailsPane
        const spy = createTemporaryObject(saveSpy, testCase, { target: details })
        details.exportPartyLog()
        compare(spy.count, 1)
        tryVerify(function() { return pane.savePanel.visible })
        // The panel's answer: a file that exists (and that nothing could write over).
        details.saveAccepted("file:///proc/version", "file:///proc")
        const dialog = pane.replaceDialog
        tryVerify(function() { return dialog.opened })
        compare(dialog.header.objectName, "replaceQuestion")
        compare(dialog.header.text,
                "“version” already exists. Do you want to replace it?")
        verify(dialog.contentItem.text.indexOf("Replacing it will overwrite") > 0)
        verify(details.savePanelOpen)
        const cancel = findChild(dialog.footer, "replaceCancelButton")
        const replace = findChild(dialog.footer, "replaceConfirmButton")
        compare(cancel.text, "Cancel")
        compare(replace.text, "Replace")
        mouseClick(cancel)
        tryVerify(function() { return !dialog.visible })
        compare(spy.count, 2)
        compare(spy.signalArguments[1][1], "file:///proc")
        compare(spy.signalArguments[1][2], "version-2")
        verify(details.savePanelOpen)
        pane.savePanel.close()
        tryVerify(function() { return !details.savePanelOpen })
        compare(item(pane, "exportError").visible, false)
    }

    // The save panel as a person uses it: the suggested name in the name field, a folder typed
    // in the path field, a name typed and Return saves there (as plain text); the same name
    // again asks before replacing, and "Cancel" goes back to the panel with a free name; Escape
    // cancels and writes nothing.
    function test_theSavePanelSavesATypedNameAsksBeforeReplacingAndEscapeCancels() {
        HostFixture.showDetailsPane()
        const pane = createTemporaryObject(detailsComponent, testCase)
        const details = Models.host.detailsPane
        const spy = createTemporaryObject(saveSpy, testCase, { target: details })
        const folder = HostFixture.scratchFolder()
        const panel = pane.savePanel
        const path = findChild(panel.contentItem, "openPanelPath")
        const name = findChild(panel.contentItem, "openPanelName")

        item(pane, "exportPartyLogButton").forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(function() { return panel.opened })
        compare(name.text, spy.signalArguments[0][2])
        verify(name.activeFocus, "the name field has the keys")
        path.forceActiveFocus()
        path.selectAll()
        typeText(folder)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return path.text === folder })
        verify(name.activeFocus, "back to the name once in the folder")
        name.selectAll()
        typeText("friday")
        keyClick(Qt.Key_Return)
        tryVerify(function() { return !details.savePanelOpen })
        compare(HostFixture.fileText(folder + "/friday.txt"), HostFixture.exportText())
        compare(item(pane, "exportError").visible, false)

        // The same name again: the question, and the file stays until "Replace".
        details.exportPartyLog()
        tryVerify(function() { return panel.opened })
        path.forceActiveFocus()
        path.selectAll()
        typeText(folder)
        keyClick(Qt.Key_Return)
        name.selectAll()
        typeText("friday.txt")
        keyClick(Qt.Key_Return)
        const dialog = pane.replaceDialog
        tryVerify(function() { return dialog.opened })
        compare(dialog.header.text, "“friday.txt” already exists. Do you want to replace it?")
        verify(findChild(dialog.footer, "replaceCancelButton").activeFocus, "the keys start on Cancel")
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return panel.opened })
        compare(bare(panel.currentFolder), "file://" + folder)
        compare(name.text, "friday-2.txt")
        // Escape cancels: nothing written, nothing said.
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !details.savePanelOpen })
        verify(!panel.visible)
        compare(HostFixture.fileText(folder + "/friday-2.txt"), "<missing>")
        compare(item(pane, "exportError").visible, false)

        // Asked again, "Replace" writes over the file.
        details.exportPartyLog()
        tryVerify(function() { return panel.opened })
        name.text = folder + "/friday.txt"
        keyClick(Qt.Key_Return)
        tryVerify(function() { return dialog.opened })
        mouseClick(findChild(dialog.footer, "replaceConfirmButton"))
        tryVerify(function() { return !details.savePanelOpen })
        compare(HostFixture.fileText(folder + "/friday.txt"), HostFixture.exportText())
    }

    function bare(url) { return String(url).replace(/\/$/, "") }

    // --- Settings ---

    function test_openingWhileNotLivePutsTheSavedNameInTheDraft() {
        HostFixture.setSavedPartyName("  Deep\tCuts ")
        const view = createTemporaryObject(settingsComponent, testCase)
        view.load()
        compare(item(view, "defaultPartyNameField").text, "Deep Cuts")
        compare(calls(), ["prepare", "savePartyName Deep Cuts", "setDraftPartyName Deep Cuts"])
    }

    function test_openingWhileLiveLeavesTheDraftAlone() {
        HostFixture.setPhase("live")
        HostFixture.setSavedPartyName("Friday")
        const view = createTemporaryObject(settingsComponent, testCase)
        tryVerify(function() { return Models.host.party.partyPhase === "live" })
        view.load()
        compare(calls(), ["prepare", "savePartyName Friday"])
        // Typing saves, the draft stays.
        const field = item(view, "defaultPartyNameField")
        field.forceActiveFocus()
        keyClick(Qt.Key_End)
        typeText("!")
        compare(calls(), ["prepare", "savePartyName Friday", "savePartyName Friday!"])
    }

    function test_typingANameWithABlankKeepsTheBlankAndRenamesOnReturn() {
        HostFixture.setTestTracks(["Alpha"])
        const view = createTemporaryObject(settingsComponent, testCase)
        view.load()
        mouseClick(item(view, "audioTab"))
        tryVerify(function() { return findChild(view, "testTrackNameField") !== null })
        const field = item(view, "testTrackNameField")
        tryCompare(field, "text", "Alpha")
        field.forceActiveFocus()
        field.selectAll()
        typeText("Deep Cuts")
        compare(field.text, "Deep Cuts")
        compare(callsStartingWith("renameTestTrack"), [])
        keyClick(Qt.Key_Return)
        compare(callsStartingWith("renameTestTrack"), ["renameTestTrack " + HostFixture.testTrackId(0) + " Deep Cuts"])
        compare(field.text, "Deep Cuts")
        // A trailing blank is trimmed by the engine: the field shows the stored name once left.
        field.selectAll()
        typeText("Deep Cuts ")
        compare(field.text, "Deep Cuts ")
        item(view, "addTestTrackButton").forceActiveFocus()
        compare(field.text, "Deep Cuts")
        compare(callsStartingWith("renameTestTrack").length, 2)
    }

    function test_aDragReorderMovesTheTrackOnce() {
        HostFixture.setTestTracks(["Alpha", "Beta", "Gamma"])
        const view = createTemporaryObject(settingsComponent, testCase)
        mouseClick(item(view, "audioTab"))
        tryVerify(function() { return findChild(view, "testTrackRow2") !== null })
        const row = item(view, "testTrackRow0")
        tryVerify(function() { return row.trackId === HostFixture.testTrackId(0) })
        const handle = item(row, "testTrackHandle")
        waitForRendering(view)
        const pitch = row.rowPitch
        mousePress(handle, handle.width / 2, handle.height / 2)
        for (let step = 1; step <= 8; ++step)
            mouseMove(handle, handle.width / 2, handle.height / 2 + step * pitch * 2 / 8)
        mouseRelease(handle, handle.width / 2, handle.height / 2 + 2 * pitch)
        compare(callsStartingWith("moveTestTracks"), ["moveTestTracks 0 -> 3"])
        // The fixture reordered the list: Alpha is last.
        tryVerify(function() { return item(view, "testTrackRow2").name === "Alpha" })
        // By keyboard: Alt+Up on the last row's handle.
        const last = item(item(view, "testTrackRow2"), "testTrackHandle")
        last.forceActiveFocus()
        keyClick(Qt.Key_Up, Qt.AltModifier)
        compare(callsStartingWith("moveTestTracks"), ["moveTestTracks 0 -> 3", "moveTestTracks 2 -> 1"])
    }

    function test_missingFilesAreMarkedAndRemoveCallsTheEngine() {
        HostFixture.setTestTracks(["Alpha"])
        const view = createTemporaryObject(settingsComponent, testCase)
        mouseClick(item(view, "audioTab"))
        tryVerify(function() { return findChild(view, "testTrackMissing") !== null })
        tryVerify(function() { return item(view, "testTrackMissing").visible })
        mouseClick(item(view, "removeTestTrackButton"))
        compare(callsStartingWith("removeTestTrack"), ["removeTestTrack " + HostFixture.testTrackId(0)])
        mouseClick(item(view, "recalculateDelayButton"))
        compare(calls()[calls().length - 1], "recalculateHeadphoneDelay")
    }

    function test_allTabsByKeyboard() {
        const view = createTemporaryObject(settingsComponent, testCase)
        const tabs = item(view, "settingsTabs")
        item(view, "generalTab").forceActiveFocus()
        compare(view.currentTab, 0)
        keyClick(Qt.Key_Tab)
        verify(item(view, "audioTab").activeFocus)
        keyClick(Qt.Key_Space)
        compare(view.currentTab, 1)
        keyClick(Qt.Key_Tab)
        verify(item(view, "syncTab").activeFocus)
        keyClick(Qt.Key_Space)
        compare(view.currentTab, 2)
        keyClick(Qt.Key_Backtab)
        keyClick(Qt.Key_Backtab)
        verify(item(view, "generalTab").activeFocus)
        keyClick(Qt.Key_Space)
        compare(view.currentTab, 0)
        // The codec picker by keyboard.
        const pcm = item(view, "codecPickerSegment1")
        pcm.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(calls()[calls().length - 1], "setCodec pcm16")
    }

    // --- Sync & Connection ---

    // Presses a control by keyboard (the tab's form may hold it below the visible part).
    function press(control) {
        control.forceActiveFocus()
        keyClick(Qt.Key_Space)
    }

    function openSyncTab() {
        const view = createTemporaryObject(settingsComponent, testCase)
        view.load()
        mouseClick(item(view, "syncTab"))
        tryVerify(function() { return item(view, "settingsSyncSections").visible })
        waitForRendering(view)
        return view
    }

    function test_copyDiagnosticsRunsAtOnceAndReconnectOnlyAfterConfirming() {
        const view = openSyncTab()
        compare(item(view, "syncDelayLine").text, "0.0 ms \u00B7 Default output \u00B7 Not measured yet")
        verify(findChild(view, "syncToolsSection_This computer") !== null)
        verify(!item(view, "syncCopied").visible)
        const before = calls().length
        press(item(view, "syncTool_copyDiagnostics"))
        compare(calls().slice(before), ["performSyncTool copyDiagnostics"])
        verify(item(view, "syncCopied").visible)
        verify(!item(view, "settingsSyncSections").confirming)

        press(item(view, "syncTool_reconnect"))
        compare(calls().slice(before).length, 1)
        verify(item(view, "settingsSyncSections").confirming)
        const cancel = findChild(Overlay.overlay, "syncToolsCancel")
        verify(cancel !== null)
        press(cancel)
        compare(calls().slice(before).length, 1)
        press(item(view, "syncTool_reconnect"))
        const confirm = findChild(Overlay.overlay, "syncToolsConfirmButton")
        compare(confirm.text, "Reconnect")
        press(confirm)
        compare(calls().slice(before), ["performSyncTool copyDiagnostics", "performSyncTool reconnect"])
    }

    // The sync tab taller than its window: Tab down to "Copy diagnostics" and back round
    // scrolls each stop into view.
    function test_tabScrollsEverySyncToolIntoView() {
        const view = openSyncTab()
        const page = item(view, "syncPage")
        // A window short enough that the tab's last rows lie below the fold, whatever its rows' sizes.
        view.height -= page.height - (page.contentHeight - 120)
        waitForRendering(view)
        verify(page.contentHeight > page.height + 40)
        item(view, "syncTab").forceActiveFocus(Qt.TabFocusReason)
        const report = FocusWalk.walk(testCase, page, function() { return testCase.Window.activeFocusItem }, 30)
        compare(report.unseen, [])
        verify(report.stops > 5, report.stops + " stops")
        verify(report.scrolled)
    }

    function test_theDJRoleRunsTheDJsTools() {
        V.App.chooseDJ()
        tryCompare(V.App, "role", "dj")
        const view = openSyncTab()
        compare(item(view, "syncDelayLine").text, "DJ booth \u2014 live capture")
        verify(findChild(view, "syncToolsSection_This computer") === null)
        verify(findChild(view, "syncTool_resyncEveryone") === null)
        const before = calls().length
        press(item(view, "syncTool_restartAudio"))
        press(findChild(Overlay.overlay, "syncToolsConfirmButton"))
        press(item(view, "syncTool_copyDiagnostics"))
        compare(calls().slice(before), ["dj restartAudio", "dj copyDiagnostics"])
        verify(item(view, "syncCopied").visible)
        // The General tab still edits the host engine.
        mouseClick(item(view, "generalTab"))
        mouseClick(item(view, "codecPickerSegment1"))
        compare(calls()[calls().length - 1], "setCodec pcm16")
    }

    // --- Superlatives ---

    Component {
        id: sheetComponent
        V.HostSuperlativesView {
            width: testCase.width
            height: testCase.height
            model: Models.host.superlatives
        }
    }
    Component {
        id: dismissSpy
        SignalSpy { signalName: "dismissed" }
    }

    function test_superlativesCloseByDoneEscapeAndTheBackdrop() {
        const sheet = createTemporaryObject(sheetComponent, testCase)
        const spy = createTemporaryObject(dismissSpy, testCase, { target: sheet })
        waitForRendering(sheet)
        compare(item(sheet, "superlativesSubtitle").text, "")
        verify(item(sheet, "superlativesWaiting").visible)
        // A click on the card keeps it.
        mouseClick(item(sheet, "superlativesCard"), 20, 20)
        compare(spy.count, 0)
        mouseClick(sheet, 5, 5)
        compare(spy.count, 1)
        keyClick(Qt.Key_Escape)
        compare(spy.count, 2)
        sheet.focusFirstButton()
        keyClick(Qt.Key_Space)
        compare(spy.count, 3)
    }
}
