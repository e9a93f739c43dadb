import QtQuick
import QtTest
import Velvane as V
import Velvane.Panels as P
import VelvaneTest

TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    Component {
        id: mainComponent
        V.Main { hostModel: Models.host; djModel: Models.dj }
    }

    function init() {
        Commands.reset()
    }

    function cleanup() {
        HostFixture.reset()
    }

    function makeMain() {
        const window = createTemporaryObject(mainComponent, testCase)
        verify(window !== null, "the main window was created")
        return window
    }

    function test_defaultSizeTitleAndBackground() {
        const window = makeMain()
        // The role chooser's 520 x 472 below the menu bar.
        compare(window.width, 520)
        compare(window.contentItem.height, 472)
        compare(window.height, 472 + window.menuBar.height)
        compare(window.title, "Velvane Host")
        verify(Qt.colorEqual(window.color, "#111111"))
        verify(window.visible)
    }

    function test_roleViewFillsTheWindow() {
        const window = makeMain()
        const roleView = findChild(window.contentItem, "roleView")
        verify(roleView !== null)
        compare(roleView.width, window.width)
        compare(roleView.height, window.contentItem.height)
    }

    function test_settingsWindowIsHiddenUntilOpened() {
        const window = makeMain()
        const settings = window.settingsWindow
        verify(settings !== null)
        verify(!settings.visible)
        compare(settings.title, "Settings")
        compare(settings.width, 540)
        compare(settings.height, 420)
        verify(Qt.colorEqual(settings.color, P.Palette.background))
        verify(findChild(settings.contentItem, "settingsView") !== null)

        V.App.openSettings()
        tryVerify(function() { return settings.visible })
        // Opening it again keeps the one Settings window.
        window.openSettings()
        verify(settings.visible)
        compare(window.settingsWindow, settings)
    }

    function test_settingsShortcutOpensTheSettingsWindow() {
        const window = makeMain()
        window.requestActivate()
        tryVerify(function() { return window.active })
        keyClick(Qt.Key_Comma, Qt.ControlModifier)
        tryVerify(function() { return window.settingsWindow.visible })
    }

    function test_menuHoldsAboutSettingsAndQuit() {
        const window = makeMain()
        const menu = window.menuBar.menuAt(0)
        verify(menu !== null)
        // The build's display name (the application's own name in its bundle values).
        compare(menu.title, V.App.appName)
        const texts = []
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item.text !== undefined && item.text !== "") texts.push(item.text)
        }
        compare(texts, ["About " + V.App.appName, "Settings…", "Quit"])
        compare(window.menuBar.count, 1)
    }

    // The menu bar on the page's dark with white words (it was a light-grey strip), and its
    // menu on the raised card.
    function test_menuBarIsDrawnInTheWindowsLook() {
        const window = makeMain()
        const bar = window.menuBar
        waitForRendering(bar)
        const image = grabImage(bar)
        verify(Qt.colorEqual(image.pixel(bar.width - 4, 4), "#111111"), String(image.pixel(bar.width - 4, 4)))
        const entry = bar.itemAt(0)
        let white = 0
        for (let x = entry.x; x < entry.x + entry.width; ++x) {
            for (let y = entry.y; y < entry.y + entry.height; ++y) {
                if (image.red(x, y) > 230 && image.green(x, y) > 230 && image.blue(x, y) > 230) ++white
            }
        }
        verify(white > 10, "the menu's title is drawn in white")
        mouseClick(entry)
        const menu = bar.menuAt(0)
        tryVerify(function() { return menu.opened })
        verify(Qt.colorEqual(menu.background.color, P.Palette.panelRaised))
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item.text !== undefined && item.text !== "")
                verify(Qt.colorEqual(findChild(item, "menuItemLabel").color, "white"), item.text)
        }
        menu.close()
        tryVerify(function() { return !menu.visible })
    }

    // Each entry with a key shows it, drawn at the entry's trailing edge beside its title.
    function test_menuEntriesShowTheirShortcuts() {
        const window = makeMain()
        const bar = window.menuBar
        mouseClick(bar.itemAt(0))
        const menu = bar.menuAt(0)
        tryVerify(function() { return menu.opened })
        const shown = {}
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item.text === undefined || item.text === "") continue
            const keys = findChild(item, "menuItemShortcut")
            shown[item.text] = keys !== null && keys.visible ? keys.text : ""
            if (keys !== null && keys.visible) {
                const label = findChild(item, "menuItemLabel")
                verify(keys.mapToItem(item, 0, 0).x >= label.mapToItem(item, label.implicitWidth, 0).x + 16, item.text)
                verify(keys.mapToItem(item, keys.width, 0).x <= item.width, item.text)
            }
        }
        compare(shown["Settings…"], "Ctrl+,")
        compare(shown["Quit"], "Ctrl+Q")
        compare(shown["About " + V.App.appName], "")
        menu.close()
        tryVerify(function() { return !menu.visible })
    }

    function test_aboutOpensTheAboutWindow() {
        const window = makeMain()
        const about = window.aboutWindow
        verify(!about.visible)
        V.App.showAbout()
        tryVerify(function() { return about.visible })
        compare(about.title, "About " + V.App.appName)
        compare(findChild(about.contentItem, "aboutProtocol").text, "Protocol 2")
        compare(findChild(about.contentItem, "privacyPolicyLink").text, "Privacy policy")
        compare(findChild(about.contentItem, "websiteLink").text, "Website")
        verify(findChild(about.contentItem, "privacyPolicyLink").font.underline)
        about.close()
    }

    // The window sizer: the chooser is fixed at its size, the host and DJ layouts are
    // resizable down to their minimum content sizes, below the menu bar.
    function test_sizerFixesTheChooserAndFreesTheOtherLayouts() {
        const window = makeMain()
        const sizer = findChild(window, "windowSizer")
        verify(sizer !== null)
        tryVerify(function() { return sizer.appliedCount >= 1 })
        const bar = window.menuBar.height
        compare(window.minimumWidth, 520)
        compare(window.maximumWidth, 520)
        compare(window.minimumHeight, 472 + bar)
        compare(window.maximumHeight, 472 + bar)

        V.App.chooseHost()
        tryVerify(function() { return sizer.appliedCount >= 2 })
        compare(window.minimumWidth, 1024)
        compare(window.minimumHeight, 640 + bar)
        verify(window.maximumWidth > 10000)

        V.App.finishHosting()
        tryVerify(function() { return sizer.appliedCount >= 3 })
        compare(window.maximumWidth, 520)
        compare(window.maximumHeight, 472 + bar)

        V.App.chooseDJ()
        tryVerify(function() { return sizer.appliedCount >= 4 })
        compare(window.minimumWidth, 560)
        compare(window.minimumHeight, 640 + bar)
        V.App.leaveDJ()
    }

    Component {
        id: exitingSpy
        SignalSpy { target: V.App; signalName: "exiting" }
    }

    // Closing the window with a live party asks with the end card; "Keep going" keeps the
    // window and the party, "End party" ends the party (as the dashboard's does) and closes
    // every window of the application.
    function test_closingTheWindowMidPartyAsksFirst() {
        Commands.partyLive = true
        const window = makeMain()
        V.App.chooseHost()
        tryVerify(function() { return findChild(window.contentItem, "hostView") !== null })
        const spy = createTemporaryObject(exitingSpy, testCase)
        window.openSettings()
        tryVerify(function() { return window.settingsWindow.visible })

        window.close()
        verify(window.visible)
        verify(V.App.quitAsked)
        const view = findChild(window.contentItem, "hostView")
        tryVerify(function() { return findChild(view, "endPartyCard") !== null })
        compare(findChild(view, "endPartyNote").text, "Guests will lose the stream, and Velvane Host will close.")
        const keep = findChild(view, "keepGoingButton")
        tryVerify(function() { return keep.width > 0 && findChild(view, "confirmEndPartyButton").x >= keep.width })
        mouseClick(keep)
        tryVerify(function() { return findChild(view, "endPartyCard") === null })
        verify(!V.App.quitAsked)
        verify(window.visible)
        compare(spy.count, 0)
        compare(Commands.calls, ["prepareHost in host"])

        window.close()
        tryVerify(function() { return findChild(view, "endPartyCard") !== null })
        const confirm = findChild(view, "confirmEndPartyButton")
        tryVerify(function() { return confirm.x > 0 && confirm.width > 0 })
        mouseClick(confirm)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], "window closed")
        compare(Commands.calls, ["prepareHost in host", "newParty in host"])
        verify(!window.visible)
        verify(!window.settingsWindow.visible)
    }

    // The main window on the live dashboard (details pane open), in front with the keyboard.
    function makeLiveHost() {
        Commands.partyLive = true
        HostFixture.showDetailsPane()
        const window = makeMain()
        V.App.chooseHost()
        let view = null
        tryVerify(function() { view = findChild(window.contentItem, "hostView"); return view !== null && view.live })
        view.showDetailsPane = true
        window.requestActivate()
        tryVerify(function() { return window.active })
        return view
    }

    // The end card with the keyboard on "Keep going", laid out (so a click lands where it shows).
    function endCardWithTheKeys(view) {
        let keep = null
        tryVerify(function() { keep = findChild(view, "keepGoingButton"); return keep !== null && keep.activeFocus },
                  2000, "Keep going has the keyboard")
        const end = findChild(view, "confirmEndPartyButton")
        tryVerify(function() { return keep.width > 0 && end.x >= keep.width })
        return keep
    }

    // Whatever popup is open when the quit is asked (Ctrl+Q, the window's close), the end card
    // comes above it with the keys: a click reaches "Keep going", Escape closes the card (not the
    // popup), and the popup then has the keyboard again.
    function test_theQuitQuestionComesAboveAnOpenPopup_data() {
        return [
            { tag: "file panel", popup: "filePanel" },
            { tag: "save panel", popup: "savePanel" },
            { tag: "replace question", popup: "replaceDialog" },
            { tag: "start chooser", popup: "startChooser", within: "startButton1" },
            { tag: "assign-DJ popover", popup: "assignDJPopover", within: "sourceMenu0" },
            { tag: "DJ swap question", popup: "swapDialog" },
        ]
    }
    function test_theQuitQuestionComesAboveAnOpenPopup(data) {
        const view = makeLiveHost()
        let popup = null
        tryVerify(function() {
            // A channel column's popups belong to its control (the columns are a Repeater's).
            const owner = data.within ? findChild(view, data.within) : view
            popup = owner ? findChild(owner, data.popup) : null
            return popup !== null
        }, 2000, data.popup)
        if (data.popup === "swapDialog") HostFixture.proposeSwap("Ana", 0, "Ben", 2)
        else popup.open()
        tryVerify(function() { return popup.opened })

        keyClick(Qt.Key_Q, Qt.ControlModifier)
        verify(V.App.quitAsked)
        mouseClick(endCardWithTheKeys(view))
        tryVerify(function() { return !V.App.quitAsked && findChild(view, "endPartyCard") === null })
        verify(popup.visible, "the popup stays open under the card")

        // The title bar's close asks the same.
        view.Window.window.close()
        endCardWithTheKeys(view)
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !V.App.quitAsked && findChild(view, "endPartyCard") === null })
        verify(popup.visible, "Escape closed the card, not the popup")
        tryVerify(function() { return popup.activeFocus }, 2000, "the popup has the keyboard again")
        compare(Commands.calls, ["prepareHost in host"])
        popup.close()
        tryVerify(function() { return !popup.visible })
    }

    // Settings lies above the main window: asked from a confirmation in Settings, the question
    // closes Settings (and the confirmation) and answers in the main window, by keyboard.
    function test_theQuitQuestionAskedFromSettingsComesInFront() {
        const view = makeLiveHost()
        const window = view.Window.window
        const settings = window.settingsWindow
        window.openSettings()
        tryVerify(function() { return settings.visible && settings.active })
        findChild(settings.contentItem, "settingsTabs").currentIndex = 2
        let reconnect = null
        tryVerify(function() {
            reconnect = findChild(settings.contentItem, "syncTool_reconnect")
            return reconnect !== null && reconnect.visible
        })
        reconnect.clicked()
        const confirm = findChild(findChild(settings.contentItem, "settingsSyncSections"), "syncToolsConfirm")
        tryVerify(function() { return confirm.opened })

        keyClick(Qt.Key_Q, Qt.ControlModifier)
        verify(V.App.quitAsked)
        tryVerify(function() { return !settings.visible && window.active })
        verify(!confirm.visible)
        endCardWithTheKeys(view)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return !V.App.quitAsked })
        verify(window.visible)
        compare(Commands.calls, ["prepareHost in host"])
    }

    // Without a live party there is nothing to ask: the window's close, the Quit item and
    // Ctrl+Q end the application at once, Settings and About with it.
    function test_closingWithoutAPartyEndsAtOnce_data() {
        return [{ tag: "close" }, { tag: "Quit item" }, { tag: "Ctrl+Q" }]
    }
    function test_closingWithoutAPartyEndsAtOnce(data) {
        const window = makeMain()
        const spy = createTemporaryObject(exitingSpy, testCase)
        window.openSettings()
        window.showAbout()
        tryVerify(function() { return window.settingsWindow.visible && window.aboutWindow.visible })
        if (data.tag === "close") {
            window.close()
        } else if (data.tag === "Quit item") {
            window.menuBar.menuAt(0).itemAt(4).triggered()
        } else {
            window.requestActivate()
            tryVerify(function() { return window.active })
            keyClick(Qt.Key_Q, Qt.ControlModifier)
        }
        compare(spy.count, 1)
        compare(Commands.calls, [])
        verify(!window.visible)
        verify(!window.settingsWindow.visible)
        verify(!window.aboutWindow.visible)
    }
}
