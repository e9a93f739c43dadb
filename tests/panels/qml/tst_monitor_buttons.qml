import QtQuick
import QtTest
import Velvane.Panels as P

TestCase {
    id: testCase
    name: "MonitorButtonsAndDJLane"
    when: windowShown
    visible: true
    width: 500
    height: 300

    Component { id: muteComponent; P.MonitorMuteButton {} }
    Component { id: soloComponent; P.MonitorSoloButton {} }
    Component { id: monitorComponent; P.MonitorButton {} }
    Component { id: laneComponent; P.DJLane { width: 300 } }

    SignalSpy { id: spy }
    SignalSpy { id: spy2 }

    function button(root, prefix) {
        const found = findChild(root, prefix + root.channel)
        verify(found, prefix)
        return found
    }

    function test_texts_data() {
        return [
            { tag: "mute off", component: muteComponent, prefix: "monitorMuteButton", channel: 0, active: false,
              name: "Mute monitoring RED", help: "Mute RED in your headphones. Monitor only, guests unaffected",
              circle: Qt.rgba(1, 1, 1, 0.12) },
            { tag: "muted", component: muteComponent, prefix: "monitorMuteButton", channel: 1, active: true,
              name: "Unmute monitoring GREEN", help: "Unmute GREEN in your headphones. Monitor only, guests unaffected",
              circle: "black" },
            { tag: "solo off", component: soloComponent, prefix: "monitorSoloButton", channel: 2, active: false,
              name: "Solo BLUE", help: "Solo BLUE in your headphones. Monitor only, guests unaffected",
              circle: Qt.rgba(1, 1, 1, 0.12) },
            { tag: "soloed", component: soloComponent, prefix: "monitorSoloButton", channel: 0, active: true,
              name: "Stop solo RED", help: "Stop soloing RED. Monitor only, guests unaffected", circle: "white" },
            { tag: "monitor off", component: monitorComponent, prefix: "monitorButton", channel: 1, active: false,
              name: "Monitor GREEN", help: "Monitor GREEN", circle: Qt.rgba(1, 1, 1, 0.12) },
            { tag: "monitoring", component: monitorComponent, prefix: "monitorButton", channel: 1, active: true,
              name: "Stop monitoring GREEN", help: "Stop monitoring GREEN", circle: "white" },
        ]
    }
    function test_texts(data) {
        const root = createTemporaryObject(data.component, testCase, { channel: data.channel, active: data.active })
        waitForRendering(root)
        const b = button(root, data.prefix)
        compare(b.Accessible.name, data.name)
        compare(b.help, data.help)
        compare(root.accessibleHint, data.help)
        compare(b.Accessible.description, data.help)
        compare(Qt.colorEqual(b.fill, data.circle), true)
        verify(b.enabled)
        compare(root.width, 26)
    }

    function test_blockedMonitorIsDisabledWithTheReason() {
        const reason = "This computer\u2019s audio is already in your speakers \u2014 monitor off so it isn\u2019t captured back."
        const root = createTemporaryObject(monitorComponent, testCase, { channel: 0, blockedReason: reason })
        waitForRendering(root)
        const b = button(root, "monitorButton")
        verify(!b.enabled)
        compare(b.help, reason)
        compare(b.Accessible.name, "Monitor RED")
        spy.signalName = "toggled"
        spy.target = root
        spy.clear()
        mouseClick(b)
        compare(spy.count, 0)
    }

    function test_toggleByMouseAndKeyboard_data() {
        return [ { tag: "mute", component: muteComponent, prefix: "monitorMuteButton" },
                 { tag: "solo", component: soloComponent, prefix: "monitorSoloButton" },
                 { tag: "monitor", component: monitorComponent, prefix: "monitorButton" } ]
    }
    function test_toggleByMouseAndKeyboard(data) {
        const root = createTemporaryObject(data.component, testCase, { channel: 2 })
        waitForRendering(root)
        spy.signalName = "toggled"
        spy.target = root
        spy.clear()
        const b = button(root, data.prefix)
        mouseClick(b)
        compare(spy.count, 1)
        b.forceActiveFocus()
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter)
        compare(spy.count, 4)
    }

    function test_djLane() {
        const lane = createTemporaryObject(laneComponent, testCase, { djName: "<b>Nova</b>", channel: 2 })
        waitForRendering(lane)
        const takeBack = findChild(lane, "takeBackButton")
        const kick = findChild(lane, "kickButton")
        compare(takeBack.text, "Take back")
        compare(kick.text, "Kick")
        compare(takeBack.Accessible.name, "Take back")
        compare(kick.Accessible.name, "Kick")
        verify(takeBack.height >= 40)
        verify(takeBack.width > kick.width)
        spy.signalName = "takeBackRequested"
        spy.target = lane
        spy.clear()
        spy2.signalName = "kickRequested"
        spy2.target = lane
        spy2.clear()
        mouseClick(takeBack)
        compare(spy.count, 1)
        compare(spy2.count, 0)
        kick.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(spy2.count, 1)
        compare(spy.count, 1)
    }
}
