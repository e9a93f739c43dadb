import QtQuick
import QtTest
import Velvane as V

TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    Component {
        id: mainComponent
        V.Main {}
    }

    function makeMain() {
        const window = createTemporaryObject(mainComponent, testCase)
        verify(window !== null, "the main window was created")
        return window
    }

    function test_defaultSizeTitleAndBackground() {
        const window = makeMain()
        compare(window.width, 520)
        compare(window.height, 472)
        compare(window.title, "Velvane Host")
        verify(Qt.colorEqual(window.color, "#111111"))
        verify(window.visible)
    }

    function test_roleViewFillsTheWindow() {
        const window = makeMain()
        const roleView = findChild(window.contentItem, "roleView")
        verify(roleView !== null)
        compare(roleView.width, window.width)
        compare(roleView.height, window.height)
    }

    function test_settingsWindowIsHiddenUntilOpened() {
        const window = makeMain()
        const settings = window.settingsWindow
        verify(settings !== null)
        verify(!settings.visible)
        compare(settings.title, "Settings")
        compare(settings.width, 540)
        compare(settings.height, 420)
        verify(Qt.colorEqual(settings.color, V.Palette.background))
        verify(findChild(settings.contentItem, "settingsView") !== null)

        window.openSettings()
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
}
