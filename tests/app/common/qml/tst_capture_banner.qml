import QtQuick
import QtTest
import Velvane as V
import Velvane.Panels as P
import VelvaneTest

TestCase {
    id: testCase
    name: "CaptureBanner"
    when: windowShown
    // A TestCase is hidden by default; what it shows must be visible to take input.
    visible: true
    width: 640
    height: 480

    readonly property string noServer: "No sound server is running (Connection refused). Start PulseAudio, or PipeWire with its PulseAudio service (pipewire-pulse), then try again."
    readonly property string keepsPlaying: "This computer\u2019s own speakers and headphones keep playing normally \u2014 Velvane only taps a copy."

    Component {
        id: bannerComponent
        V.HostScreenCapturePermissionBanner {
            width: 600
        }
    }

    function bannerWith(properties) {
        const banner = createTemporaryObject(bannerComponent, testCase, properties)
        verify(banner)
        waitForRendering(banner)
        return banner
    }

    function texts(banner) {
        let found = []
        for (let i = 0; i < banner.items.length; ++i) found.push(banner.items[i].kind + ": " + banner.items[i].text)
        return found
    }

    function test_nothingToFixTakesNoSpace() {
        const banner = bannerWith({ missing: false, needsRelaunch: false, recordingAdvice: "" })
        verify(!banner.visible)
        compare(banner.implicitHeight, 0)
    }

    function test_missingShowsTheAdviceAndOpenSettings() {
        const banner = bannerWith({ missing: true, needsRelaunch: false, recordingAdvice: noServer })
        verify(banner.visible)
        compare(texts(banner), ["text: " + noServer + " " + keepsPlaying, "openSettings: Open Settings"])
        verify(findChild(banner, "openSettingsButton").visible)
    }

    // With no sound settings program to start, the banner says so under its advice, which it
    // shows once.
    function test_openSettingsWithoutAProgramSaysSoOnce() {
        const banner = bannerWith({ missing: true, needsRelaunch: false, recordingAdvice: noServer })
        mouseClick(findChild(banner, "openSettingsButton"))
        const message = findChild(banner, "captureSettingsMessage")
        verify(message.visible)
        compare(message.text, "No sound settings program could be opened here: do as the advice above says.")
        let shown = 0
        function count(item) {
            if (item.visible && item.text !== undefined && String(item.text).indexOf(noServer) >= 0) ++shown
            for (let i = 0; i < item.children.length; ++i) count(item.children[i])
        }
        count(banner)
        compare(shown, 1)
    }

    // "Quit and Reopen" whose new process cannot start: the error shows, is logged, and the
    // application keeps running.
    function test_failedRelaunchKeepsTheAppRunningAndShowsWhy() {
        const banner = bannerWith({ missing: false, needsRelaunch: true, recordingAdvice: "" })
        const button = findChild(banner, "relaunchButton")
        verify(button.visible)
        compare(button.text, "Quit and Reopen")
        mouseClick(button)
        wait(0)
        compare(Capture.quits, 0)
        const error = findChild(banner, "captureRelaunchError")
        verify(error.visible)
        verify(error.text.indexOf("could not reopen") >= 0, error.text)
        verify(Capture.log.indexOf("Relaunch: cannot start /nonexistent folder/") >= 0, Capture.log)
    }
}
