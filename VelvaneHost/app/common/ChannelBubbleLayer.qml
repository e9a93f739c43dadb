pragma ComponentBehavior: Bound

import QtQuick
import Velvane as V
import Velvane.Panels as P

// A channel's reaction bubbles over its column, drawn from the engine's published list. The
// layer redraws at most 24 times a second, and only while a bubble is still visible and
// motion is allowed: expired bubbles stay in the list until the engine prunes them at the next
// reaction, so the layer stops on its own once every bubble has faded out. It takes no input.
Item {
    id: bubbleLayer

    property P.KeyedListModel bubbles: null  // the channel's bubble list (HostModel.channelBubbles)
    property real untilMs: 0          // when the last bubble has faded (wall ms)
    property color ring: "white"
    // Each bubble ringed in its own channel's colour (the rows' channel role) instead of `ring`.
    property bool ringByChannel: false
    property bool reduceMotion: V.App.reduceMotion
    // A fixed wall-clock time (ms) to draw at; NaN follows the clock.
    property real fixedNowMs: NaN

    property real nowMs: 0
    readonly property bool ticking: ticker.running

    function tick() { bubbleLayer.nowMs = isNaN(bubbleLayer.fixedNowMs) ? Date.now() : bubbleLayer.fixedNowMs }

    enabled: false
    Accessible.ignored: true

    onUntilMsChanged: bubbleLayer.tick()
    onFixedNowMsChanged: bubbleLayer.tick()
    onReduceMotionChanged: bubbleLayer.tick()
    Component.onCompleted: bubbleLayer.tick()

    Connections {
        target: bubbleLayer.bubbles
        function onCountChanged() { bubbleLayer.tick() }
    }

    Timer {
        id: ticker
        interval: 42  // just over 1/24 s
        repeat: true
        running: bubbleLayer.visible && !bubbleLayer.reduceMotion && isNaN(bubbleLayer.fixedNowMs) && bubbleLayer.nowMs < bubbleLayer.untilMs
        onTriggered: bubbleLayer.tick()
    }

    Repeater {
        model: bubbleLayer.bubbles
        delegate: Item {
            id: bubble
            // The bubble's roles.
            required property real bubbleId
            required property string emoji
            required property real bornMs
            required property real xNorm
            required property real drift
            required property real size
            required property real duration
            required property int channel

            objectName: "bubble" + bubble.bubbleId
            // Where the bubble is now: a JS object { x, y, opacity } (BubbleMotion.frame).
            readonly property var frame: V.BubbleMotion.frame((bubbleLayer.nowMs - bubble.bornMs) / 1000, bubble.duration,
                                                              bubble.xNorm, bubble.drift, bubbleLayer.width, bubbleLayer.height,
                                                              bubbleLayer.reduceMotion)
            width: bubble.size
            height: bubble.size
            x: bubble.frame.x - bubble.width / 2
            y: bubble.frame.y - bubble.height / 2
            opacity: bubble.frame.opacity
            visible: bubble.opacity > 0

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(1, 1, 1, 0.95)
            }
            Text {
                anchors.centerIn: parent
                objectName: "bubbleEmoji"
                text: bubble.emoji
                textFormat: Text.PlainText
                font.family: P.Typo.emojiFamily
                font.pixelSize: bubble.size / 2
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.color: !bubbleLayer.ringByChannel ? bubbleLayer.ring
                              : bubble.channel === 1 ? P.Palette.channelGreen
                              : bubble.channel === 2 ? P.Palette.channelBlue
                              : P.Palette.channelRed
                border.width: 3
            }
        }
    }
}
