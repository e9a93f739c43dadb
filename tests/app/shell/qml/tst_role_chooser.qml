import QtQuick
import QtTest
import Velvane as V
import VelvaneTest

TestCase {
    id: testCase
    name: "RoleChooser"
    when: windowShown
    // A TestCase is hidden by default; the role view inside it must be visible to take input.
    visible: true
    width: 520
    height: 472

    Component {
        id: roleViewComponent
        V.RoleView { width: 520; height: 472; focus: true; host: Models.host; dj: Models.dj }
    }

    function init() {
        Commands.reset()
    }

    function makeRoleView() {
        const view = createTemporaryObject(roleViewComponent, testCase)
        verify(view !== null)
        view.forceActiveFocus()
        return view
    }

    function button(view, name) {
        const found = findChild(view, name)
        verify(found !== null, name + " is on the page")
        return found
    }

    function test_chooserShowsTheTwoRoles() {
        const view = makeRoleView()
        compare(V.App.role, "choose")
        compare(V.App.layout, "chooser")
        const page = findChild(view, "chooserPage")
        verify(page !== null)
        compare(page.width, 520)
        compare(page.height, 472)
        compare(findChild(view, "chooserTitle").text, "Velvane")
        compare(findChild(view, "chooserLine").text,
                "One computer runs tonight’s party. Up to three other computers can DJ a channel — guests still hear it from the host.")
        compare(button(view, "hostButton").text, "Host a party")
        compare(button(view, "djButton").text, "Join as DJ")
    }

    function test_hostingTwiceAcrossAnEndedPartyPreparesOnce() {
        const view = makeRoleView()
        mouseClick(button(view, "hostButton"))
        compare(V.App.role, "host")
        compare(V.App.layout, "host")
        tryVerify(function() { return findChild(view, "hostView") !== null })
        compare(Commands.calls, ["prepareHost in host"])

        V.App.finishHosting()
        compare(V.App.role, "choose")
        tryVerify(function() { return findChild(view, "chooserPage") !== null })

        mouseClick(button(view, "hostButton"))
        tryVerify(function() { return findChild(view, "hostView") !== null })
        // The second host window was built afresh, and the engine was not prepared again; it
        // shows the party name the engine drafted.
        compare(Commands.calls, ["prepareHost in host", "newParty in host"])
        tryCompare(findChild(view, "partyNameField"), "text", "Friday on the roof")
    }

    function test_endingRunsNewPartyBeforeTheChooserReturns() {
        const view = makeRoleView()
        mouseClick(button(view, "hostButton"))
        tryVerify(function() { return findChild(view, "hostView") !== null })
        V.App.finishHosting()
        // newParty ran while the role was still host; the chooser came back in the same turn.
        compare(Commands.calls[Commands.calls.length - 1], "newParty in host")
        compare(V.App.role, "choose")
        compare(V.App.layout, "chooser")
    }

    function test_joinAsDJThenBackStopsFirst() {
        const view = makeRoleView()
        mouseClick(button(view, "djButton"))
        compare(V.App.role, "dj")
        compare(V.App.layout, "dj")
        tryVerify(function() { return findChild(view, "djPage") !== null })
        compare(Commands.calls, ["startDJ in dj"])

        mouseClick(button(view, "djBackButton"))
        compare(Commands.calls, ["startDJ in dj", "stopDJ in dj"])
        compare(V.App.role, "choose")
        tryVerify(function() { return findChild(view, "chooserPage") !== null })
    }

    function test_tabMovesAVisibleFocusAndKeysPress_data() {
        return [
            { tag: "Return on Host a party", tabs: 0, key: Qt.Key_Return, role: "host" },
            { tag: "Space on Host a party", tabs: 0, key: Qt.Key_Space, role: "host" },
            { tag: "Enter on Join as DJ", tabs: 1, key: Qt.Key_Enter, role: "dj" },
            { tag: "Space on Join as DJ", tabs: 1, key: Qt.Key_Space, role: "dj" },
        ]
    }

    function test_tabMovesAVisibleFocusAndKeysPress(data) {
        const view = makeRoleView()
        const host = button(view, "hostButton")
        const dj = button(view, "djButton")
        keyClick(Qt.Key_Tab)
        verify(host.activeFocus || dj.activeFocus, "Tab reaches a role button")
        // From wherever Tab landed, move to the first button, then on by data.tabs.
        if (!host.activeFocus) keyClick(Qt.Key_Tab)
        verify(host.activeFocus)
        verify(host.visualFocus)
        verify(findChild(host, "focusRing").visible, "the focused button shows its ring")
        verify(!findChild(dj, "focusRing").visible)
        for (let i = 0; i < data.tabs; ++i) keyClick(Qt.Key_Tab)
        const target = data.tabs === 0 ? host : dj
        verify(target.activeFocus)
        verify(findChild(target, "focusRing").visible)

        keyClick(data.key)
        compare(V.App.role, data.role)
    }

    function test_tabCyclesBetweenTheTwoButtons() {
        const view = makeRoleView()
        const host = button(view, "hostButton")
        const dj = button(view, "djButton")
        let seen = { host: 0, dj: 0 }
        for (let i = 0; i < 4; ++i) {
            keyClick(Qt.Key_Tab)
            if (host.activeFocus) seen.host++
            if (dj.activeFocus) seen.dj++
        }
        compare(seen.host, 2)
        compare(seen.dj, 2)
    }

    function test_escapeOnTheChooserChangesNothing() {
        const view = makeRoleView()
        const host = button(view, "hostButton")
        keyClick(Qt.Key_Tab)
        if (!host.activeFocus) keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Escape)
        compare(V.App.role, "choose")
        compare(Commands.calls, [])
        verify(host.activeFocus, "the focus stays where it was")
        verify(findChild(view, "chooserPage") !== null)
    }

    function test_reduceMotionOverride() {
        V.App.overrideReduceMotion(true)
        verify(V.App.reduceMotion)
        V.App.overrideReduceMotion(false)
        verify(!V.App.reduceMotion)
    }
}
