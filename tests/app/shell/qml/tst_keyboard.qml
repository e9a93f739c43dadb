import QtQuick
import QtTest
import Velvane as V
import Velvane.Panels as P
import VelvaneTest

// The keyboard across the window's pages: every Tab stop draws a focus mark (the pixels around
// it change when it takes the focus, a text field's cursor aside), the role chooser's first Tab
// is "Host a party", the source menu opens on Return as on Space, and Escape and Ctrl+W close
// the Settings and About windows.
TestCase {
    id: testCase
    name: "Keyboard"
    when: windowShown
    visible: true
    width: 1280
    height: 1400

    Component { id: chooserComponent; V.RoleView { width: 520; height: 472; focus: true; host: Models.host; dj: Models.dj } }
    Component { id: hostViewComponent; V.RoleView { width: 1280; height: 800; focus: true; host: Models.host; dj: Models.dj } }
    Component { id: dashboardComponent; V.LiveDashboard { width: 1160; host: Models.host } }
    Component { id: djPageComponent; V.DJPage { width: 720; height: 1400; dj: Models.dj } }
    Component { id: settingsComponent; V.SettingsView { width: 540; height: 420; focus: true; host: Models.host } }
    Component { id: aboutComponent; V.AboutPage { width: 320; height: 240; focus: true } }
    Component {
        id: sourceMenuComponent
        P.ChannelSourceMenu { host: Models.host; channel: 2 }
    }
    Component { id: mainComponent; V.Main { hostModel: Models.host; djModel: Models.dj } }

    function init() {
        Commands.reset()
        HostFixture.reset()
        V.App.overrideReduceMotion(true)
    }

    // The other test cases find the DJ page on its join screen.
    function cleanup() { DJFixture.show("join") }

    function cleanupTestCase() {
        HostFixture.reset()
        DJFixture.show("join")
        V.App.overrideReduceMotion(false)
    }

    function describe(item) {
        const name = item.Accessible.name || item.text || ""
        return (item.objectName || String(item)) + (name ? " \"" + name + "\"" : "")
    }

    // How far out of a control its focus mark may lie: a text field's ring goes around the
    // plate it sits on, up to 12 points beyond the field.
    readonly property int markReach: 16

    // True when some pixel within markReach points of `box` differs between the two grabs.
    function regionDiffers(before, after, box) {
        const x0 = Math.max(0, Math.floor(box.x - markReach))
        const y0 = Math.max(0, Math.floor(box.y - markReach))
        const x1 = Math.min(before.width, Math.ceil(box.x + box.width + markReach))
        const y1 = Math.min(before.height, Math.ceil(box.y + box.height + markReach))
        for (let y = y0; y < y1; ++y) {
            for (let x = x0; x < x1; ++x) {
                if (before.red(x, y) !== after.red(x, y) || before.green(x, y) !== after.green(x, y)
                        || before.blue(x, y) !== after.blue(x, y))
                    return true
            }
        }
        return false
    }

    // Tabs from the page itself through every stop once; each stop must change the pixels
    // around it. Returns the stops' descriptions in order.
    function walkTabStops(page) {
        page.forceActiveFocus()
        waitForRendering(page)
        const before = grabImage(page)
        const seen = []
        const stops = []
        const unmarked = []
        for (let i = 0; i < 80; ++i) {
            keyClick(Qt.Key_Tab)
            const focused = page.Window.activeFocusItem
            if (!focused || seen.indexOf(focused) >= 0) break
            seen.push(focused)
            if (!page.contains(page.mapFromItem(focused, 1, 1))) continue  // outside the page
            // A text field's blinking cursor is no mark: a grab may catch it off.
            if (focused.cursorVisible !== undefined) focused.cursorVisible = false
            waitForRendering(page)
            const after = grabImage(page)
            const at = focused.mapToItem(page, 0, 0)
            stops.push(describe(focused))
            if (!regionDiffers(before, after, Qt.rect(at.x, at.y, focused.width, focused.height)))
                unmarked.push(describe(focused))
        }
        verify(stops.length > 0, "Tab reaches a control")
        compare(unmarked, [], "Tab stops without a focus mark (of " + stops.length + ")")
        return stops
    }

    function test_everyTabStopShowsFocus_data() {
        return [
            { tag: "role chooser", component: chooserComponent, setup: "" },
            { tag: "setup page", component: hostViewComponent, setup: "host" },
            { tag: "live dashboard", component: dashboardComponent, setup: "live" },
            { tag: "DJ join screen", component: djPageComponent, setup: "join" },
            { tag: "DJ booth", component: djPageComponent, setup: "green" },
            { tag: "Settings", component: settingsComponent, setup: "" },
            { tag: "About", component: aboutComponent, setup: "" },
        ]
    }

    function test_everyTabStopShowsFocus(data) {
        if (data.setup === "live") HostFixture.showLiveDashboard()
        if (data.setup === "join" || data.setup === "green") DJFixture.show(data.setup)
        const page = createTemporaryObject(data.component, testCase)
        verify(page !== null)
        if (data.setup === "host") {
            mouseClick(findChild(page, "hostButton"))
            tryVerify(function() { return findChild(page, "hostView") !== null })
        }
        if (data.setup === "live")
            tryVerify(function() { return findChild(page, "channelColumn2") !== null })
        if (data.setup === "green")
            tryVerify(function() { return findChild(page, "djBooth") !== null })
        walkTabStops(data.setup === "host" ? findChild(page, "hostView") : page)
    }

    // In the main window as it opens: the first Tab lands on "Host a party", not on the second
    // button, and Return there hosts.
    function test_theChoosersFirstTabIsHostAParty() {
        const main = createTemporaryObject(mainComponent, testCase)
        main.requestActivate()
        tryVerify(function() { return main.active })
        const host = findChild(main.contentItem, "hostButton")
        tryVerify(function() { return main.activeFocusItem !== null })
        verify(!host.activeFocus, "nothing is focused before the first Tab")
        keyClick(Qt.Key_Tab)
        verify(host.activeFocus)
        verify(host.visualFocus)
        keyClick(Qt.Key_Return)
        compare(V.App.role, "host")
        V.App.finishHosting()
    }

    function test_theSourceMenuOpensOnReturnSpaceAndEnter_data() {
        return [{ tag: "Return", key: Qt.Key_Return }, { tag: "Enter", key: Qt.Key_Enter },
                { tag: "Space", key: Qt.Key_Space }]
    }

    function test_theSourceMenuOpensOnReturnSpaceAndEnter(data) {
        HostFixture.showLiveDashboard()
        const menu = createTemporaryObject(sourceMenuComponent, testCase, { x: 100, y: 100 })
        const button = findChild(menu, "sourceMenuButton")
        const popup = findChild(menu, "sourceMenuPopup")
        button.forceActiveFocus(Qt.TabFocusReason)
        verify(button.visualFocus)
        keyClick(data.key)
        tryVerify(function() { return popup.opened })
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !popup.visible })
    }

    function test_escapeAndCtrlWCloseSettingsAndAbout_data() {
        return [
            { tag: "Settings, Escape", window: "settingsWindow", key: Qt.Key_Escape, modifiers: Qt.NoModifier },
            { tag: "Settings, Ctrl+W", window: "settingsWindow", key: Qt.Key_W, modifiers: Qt.ControlModifier },
            { tag: "About, Escape", window: "aboutWindow", key: Qt.Key_Escape, modifiers: Qt.NoModifier },
            { tag: "About, Ctrl+W", window: "aboutWindow", key: Qt.Key_W, modifiers: Qt.ControlModifier },
        ]
    }

    function test_escapeAndCtrlWCloseSettingsAndAbout(data) {
        const main = createTemporaryObject(mainComponent, testCase)
        const side = main[data.window]
        if (data.window === "settingsWindow") main.openSettings()
        else main.showAbout()
        tryVerify(function() { return side.visible })
        side.requestActivate()
        tryVerify(function() { return side.active })
        if (data.window === "settingsWindow") {
            // From inside the party name field too.
            const field = findChild(side.contentItem, "defaultPartyNameField")
            tryVerify(function() {
                field.forceActiveFocus()
                return field.activeFocus
            })
        }
        keyClick(data.key, data.modifiers)
        tryVerify(function() { return !side.visible }, 2000, data.tag + " closes the window")
    }
}
