pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velvane.Panels as P

// One numbered circle per channel (red, green, blue) with its listener count. The page's own
// channel has a white ring; the channel heard in the headphones has a pulsing listen dot and a
// headphones badge. When `clickable`, a circle is a button that asks to show its channel
// (channelChosen); otherwise the circles only report. The dot redraws at most 12 times a second
// and stands still under reduce motion.
Row {
    id: circles
    objectName: "listenerCircles"

    // Three listener counts, red, green, blue (a missing one counts 0): a JS array of numbers,
    // as the models publish it (ListenerTexts.countOf reads it as a QVariantList).
    property var counts: [0, 0, 0]
    property int selectedChannel: -1
    property int monitoredChannel: -1
    property bool clickable: false
    property bool reduceMotion: false
    // A fixed wall-clock time (ms) to draw the dot at; NaN follows the clock.
    property real fixedNowMs: NaN

    signal channelChosen(int channel)

    property real nowMs: isNaN(fixedNowMs) ? Date.now() : fixedNowMs
    readonly property bool pulsing: pulse.running

    spacing: 10
    Accessible.role: Accessible.Grouping
    Accessible.name: P.ListenerTexts.circlesName

    Timer {
        id: pulse
        interval: 84  // just over 1/12 s
        repeat: true
        running: circles.visible && circles.monitoredChannel >= 0 && !circles.reduceMotion && isNaN(circles.fixedNowMs)
        onTriggered: circles.nowMs = Date.now()
    }

    Repeater {
        model: 3
        delegate: T.AbstractButton {
            id: circle
            required property int index
            readonly property int channel: circle.index
            readonly property int count: P.ListenerTexts.countOf(circles.counts, circle.channel)
            readonly property bool isSelected: circles.selectedChannel === circle.channel
            readonly property bool isMonitored: circles.monitoredChannel === circle.channel
            readonly property string help: circles.clickable ? P.ListenerTexts.circleHelp(circle.channel) : ""

            objectName: "listenerCircle" + circle.channel
            implicitWidth: 32 + (circle.isSelected ? 2 : 0)
            implicitHeight: implicitWidth
            enabled: circles.clickable
            focusPolicy: circles.clickable ? Qt.StrongFocus : Qt.NoFocus
            hoverEnabled: circles.clickable
            padding: 0
            Accessible.role: circles.clickable ? Accessible.Button : Accessible.StaticText
            Accessible.name: P.ListenerTexts.circleName(circle.channel, circle.count, circle.isSelected,
                                                        circle.isMonitored, circles.clickable)
            Accessible.selected: circle.isSelected
            Accessible.onPressAction: if (circles.clickable) circles.channelChosen(circle.channel)
            Keys.onReturnPressed: circles.channelChosen(circle.channel)
            Keys.onEnterPressed: circles.channelChosen(circle.channel)
            onClicked: circles.channelChosen(circle.channel)

            ToolTip.visible: circle.help.length > 0 && circle.hovered
            ToolTip.text: circle.help
            ToolTip.delay: 600

            background: Item {}
            contentItem: Item {
                Rectangle {
                    objectName: "circleDisc" + circle.channel
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    radius: 16
                    color: P.ListenerTexts.brightColour(circle.channel)
                    Text {
                        objectName: "circleCount" + circle.channel
                        anchors.centerIn: parent
                        text: String(circle.count)
                        textFormat: Text.PlainText
                        color: P.ListenerTexts.inkOn(circle.channel)
                        font.family: P.Typo.family
                        font.pixelSize: P.Typo.caption
                        font.weight: Font.Black
                        Accessible.ignored: true
                    }
                    Rectangle {
                        objectName: "circleRing" + circle.channel
                        anchors.fill: parent
                        radius: width / 2
                        color: "transparent"
                        border.color: circle.isSelected ? "white" : P.ListenerTexts.deepColour(circle.channel)
                        border.width: circle.isSelected ? 3 : 2
                    }
                    Rectangle {
                        objectName: "focusRing"
                        anchors.fill: parent
                        anchors.margins: -4
                        radius: width / 2
                        color: "transparent"
                        border.color: P.FocusRing.colourFor(circle, circle.visualFocus, P.FocusRing.revision)
                        border.width: 2
                        visible: circle.visualFocus
                    }
                    // The listen dot, top trailing.
                    Item {
                        objectName: "listenDot" + circle.channel
                        visible: circle.isMonitored
                        width: 10
                        height: 10
                        x: parent.width - width + 3
                        y: -3
                        Accessible.ignored: true
                        // A JS object {scale, opacity}.
                        readonly property var look: P.ListenerTexts.listenDot(circles.nowMs, circles.reduceMotion)
                        Rectangle {
                            anchors.centerIn: parent
                            width: 8
                            height: 8
                            radius: 4
                            color: P.ListenerTexts.brightColour(circle.channel)
                            scale: parent.look.scale
                            opacity: parent.look.opacity
                        }
                    }
                    // The headphones badge, bottom trailing.
                    Rectangle {
                        objectName: "headphonesBadge" + circle.channel
                        visible: circle.isMonitored
                        width: 13
                        height: 13
                        radius: width / 2
                        x: parent.width - width + 4
                        y: parent.height - height + 4
                        color: "white"
                        Accessible.ignored: true
                        Text {
                            anchors.centerIn: parent
                            readonly property bool useIcon: P.Typo.iconFamily.length > 0
                            text: useIcon ? "\uf01f" : "H"
                            textFormat: Text.PlainText
                            color: "black"
                            font.family: useIcon ? P.Typo.iconFamily : P.Typo.family
                            font.pixelSize: 8
                            font.weight: Font.Black
                        }
                    }
                }
            }
        }
    }
}
