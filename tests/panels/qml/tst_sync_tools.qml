import QtQuick
import QtTest
import Velvane.Panels as P

TestCase {
    id: testCase
    name: "SyncTools"
    when: windowShown
    visible: true
    width: 700
    height: 900

    Component {
        id: panelComponent
        P.SyncToolsPanel {}
    }
    Component {
        id: buttonComponent
        P.SyncToolsButton {}
    }

    SignalSpy { id: actionSpy; signalName: "actionChosen" }
    SignalSpy { id: doneSpy; signalName: "done" }
    SignalSpy { id: settingsSpy; signalName: "openSettingsRequested" }
    SignalSpy { id: clickSpy; signalName: "clicked" }

    function panelWith(properties) {
        const panel = createTemporaryObject(panelComponent, testCase, properties)
        verify(panel)
        actionSpy.target = panel
        actionSpy.clear()
        doneSpy.target = panel
        doneSpy.clear()
        settingsSpy.target = panel
        settingsSpy.clear()
        waitForRendering(panel)
        return panel
    }

    // The rows' titles by section, in the panel's order.
    function shownSections(panel) {
        const out = []
        for (const section of P.SyncToolsTexts.sections(panel.role)) {
            const box = findChild(panel, "syncToolsSection_" + section.title)
            verify(box, section.title)
            const rows = []
            for (const row of section.rows) {
                const button = findChild(panel, "syncTool_" + row.action)
                verify(button && button.visible, row.action)
                rows.push(button.text)
            }
            out.push(section.title + ": " + rows.join(", "))
        }
        return out
    }

    function test_sectionsPerRole_data() {
        return [
            { tag: "host", role: "host", sections: [
                "This computer: Resync myself as listener, Recalculate headphone delay",
                "Party: Reconnect, Restart audio, Resync everyone, Switch to safe source",
                "Diagnostics: Copy diagnostics"] },
            { tag: "dj", role: "dj", sections: [
                "Party: Reconnect, Restart audio, Switch to safe source",
                "Diagnostics: Copy diagnostics"] },
        ]
    }
    function test_sectionsPerRole(data) {
        const panel = panelWith({ role: data.role })
        compare(shownSections(panel), data.sections)
        compare(findChild(panel, "syncToolsTitle").text, "Sync & connection tools")
        if (data.role === "dj")
            compare(findChild(panel, "syncTool_resyncMyself"), null)
    }

    function test_confirmationRunsOnceOnlyAfterConfirming() {
        const panel = panelWith({ role: "host" })
        mouseClick(findChild(panel, "syncTool_resyncEveryone"))
        const dialog = findChild(panel, "syncToolsConfirm")
        tryCompare(dialog, "opened", true)
        compare(findChild(dialog.contentItem, "syncToolsConfirmTitle").text, "Resync everyone?")
        const confirm = findChild(dialog.contentItem, "syncToolsConfirmButton")
        compare(confirm.text, "Resync everyone")
        compare(findChild(dialog.contentItem, "syncToolsCancel").text, "Cancel")
        compare(actionSpy.count, 0)
        mouseClick(confirm)
        compare(actionSpy.count, 1)
        compare(actionSpy.signalArguments[0][0], "resyncEveryone")
        tryCompare(dialog, "visible", false)
        compare(panel.sections.pendingAction, "")
    }

    function test_cancelAndDismissalChooseNothing_data() {
        return [ { tag: "Cancel", how: "cancel" }, { tag: "Escape", how: "escape" }, { tag: "click outside", how: "outside" } ]
    }
    function test_cancelAndDismissalChooseNothing(data) {
        const panel = panelWith({ role: "host" })
        mouseClick(findChild(panel, "syncTool_reconnect"))
        const dialog = findChild(panel, "syncToolsConfirm")
        tryCompare(dialog, "opened", true)
        compare(findChild(dialog.contentItem, "syncToolsConfirmTitle").text, "Reconnect?")
        if (data.how === "cancel")
            mouseClick(findChild(dialog.contentItem, "syncToolsCancel"))
        else if (data.how === "escape")
            keyClick(Qt.Key_Escape)
        else
            mouseClick(testCase, 5, 5)
        tryCompare(dialog, "visible", false)
        compare(panel.sections.pendingAction, "")
        compare(actionSpy.count, 0)
        // The next pick starts afresh.
        mouseClick(findChild(panel, "syncTool_restartAudio"))
        tryCompare(dialog, "opened", true)
        compare(findChild(dialog.contentItem, "syncToolsConfirmTitle").text, "Restart audio?")
        panel.sections.cancel()
    }

    function test_measureAndCopyRunWithoutAsking_data() {
        return [ { tag: "recalculate", action: "recalculateDelay" }, { tag: "copy", action: "copyDiagnostics" } ]
    }
    function test_measureAndCopyRunWithoutAsking(data) {
        const panel = panelWith({ role: "host" })
        mouseClick(findChild(panel, "syncTool_" + data.action))
        compare(actionSpy.count, 1)
        compare(actionSpy.signalArguments[0][0], data.action)
        verify(!findChild(panel, "syncToolsConfirm").visible)
    }

    // "Copied" takes no room when absent: the Settings link follows the sections directly.
    function test_copiedLeavesNoGap() {
        const panel = panelWith({ role: "dj", copied: false, delayLine: "DJ booth \u2014 live capture" })
        const copied = findChild(panel, "syncToolsCopied")
        verify(!copied.visible)
        const settings = findChild(panel, "syncToolsOpenSettings")
        const sections = panel.sections
        const gap = settings.mapToItem(panel, 0, 0).y - (sections.mapToItem(panel, 0, 0).y + sections.height)
        compare(gap, 16)
        const heightWithout = panel.height
        panel.copied = true
        waitForRendering(panel)
        verify(copied.visible)
        compare(copied.text, "Copied")
        verify(panel.height > heightWithout)
        compare(findChild(panel, "syncToolsDelayLine").text, "DJ booth \u2014 live capture")
    }

    function test_warningOnlyHintsTheTitle() {
        const panel = panelWith({ role: "host", warned: false })
        const title = findChild(panel, "syncToolsTitle")
        compare(title.Accessible.description, "")
        const height = panel.height
        panel.warned = true
        compare(title.Accessible.description, "Sync needs attention")
        compare(panel.height, height)
    }

    function test_doneAndSettingsAskTheOwner() {
        const panel = panelWith({ role: "host" })
        mouseClick(findChild(panel, "syncToolsDone"))
        compare(doneSpy.count, 1)
        const settings = findChild(panel, "syncToolsOpenSettings")
        compare(settings.text, "Open Settings\u2026")
        mouseClick(settings)
        compare(settingsSpy.count, 1)
    }

    // Tab reaches the rows; Return on a row asks, Return confirms; Space on a row that runs at
    // once runs it.
    function test_keyboardAlone() {
        const panel = panelWith({ role: "host" })
        findChild(panel, "syncToolsDone").forceActiveFocus()
        let guard = 0
        while (!findChild(panel, "syncTool_resyncEveryone").activeFocus && guard++ < 20)
            keyClick(Qt.Key_Tab)
        verify(findChild(panel, "syncTool_resyncEveryone").activeFocus)
        keyClick(Qt.Key_Return)
        const dialog = findChild(panel, "syncToolsConfirm")
        tryCompare(dialog, "opened", true)
        verify(findChild(dialog.contentItem, "syncToolsConfirmButton").activeFocus)
        keyClick(Qt.Key_Return)
        compare(actionSpy.count, 1)
        compare(actionSpy.signalArguments[0][0], "resyncEveryone")
        tryCompare(dialog, "visible", false)

        findChild(panel, "syncTool_copyDiagnostics").forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(actionSpy.count, 2)
        compare(actionSpy.signalArguments[1][0], "copyDiagnostics")
    }

    function test_longTitlesWrapInsteadOfTruncating() {
        const panel = panelWith({ role: "host" })
        panel.width = 360
        waitForRendering(panel)
        const row = findChild(panel, "syncTool_resyncMyself")
        verify(row.height >= 44)
        const title = findChild(row, "syncToolTitle")
        compare(title.wrapMode, Text.Wrap)
        compare(title.truncated, false)
    }

    function test_entryButton() {
        const button = createTemporaryObject(buttonComponent, testCase, { warned: false })
        waitForRendering(button)
        const gear = findChild(button, "syncToolsGear")
        compare(gear.Accessible.name, "Sync & connection tools")
        compare(gear.help, "Sync & connection tools")
        const badge = findChild(button, "syncToolsBadge")
        verify(!badge.visible)
        compare(button.width, 28)
        compare(button.height, 28)
        button.warned = true
        verify(badge.visible)
        compare(badge.width, 8)
        compare(badge.color, P.Palette.yellow)
        compare(badge.Accessible.ignored, true)
        compare(button.width, 28)
        compare(button.height, 28)

        clickSpy.target = button
        clickSpy.clear()
        mouseClick(gear)
        compare(clickSpy.count, 1)
        gear.forceActiveFocus()
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Space)
        compare(clickSpy.count, 3)
    }
}
