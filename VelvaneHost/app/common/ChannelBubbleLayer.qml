import QtQuick
import Velvane as V
import Velvane.Panels as P

// A channel's reaction bubbles over its column, drawn from the engine's published list. The
// layer redraws at most 24 times a second, and only while a bubble is still visible and
// motion is allowed: expired bubbles stay in the list until the engine prunes them at the next
// reaction, so the layer stops on its own once every bubble has faded out. It takes no input.
Item {
    id: bubbleLayer

    property var bubbles: null        // the channel's bubble list (HostModel.channelBubbles)
    property real untilMs: 0          // when the last bubble has faded (wall ms)
    property color ring: "white"
    // Each bubble ringed in its own channel's colour (the rows' channel role) instead of `ring`.
    property bool ringByChannel: false
    property bool reduceMotion: V.App.reduceMotion
    // A fixed wall-clock time (ms) to draw at; NaN follows the clock.
    property real fixedNowMs: NaN

    property real nowMs: 0
    readonly property bool ticking: ticker.running

    function tick() { nowMs = isNaN(fixedNowMs) ? Date.now() : fixedNowMs }

    enabled: false
    Accessible.ignored: true

    onUntilMsChanged: tick()
    onFixedNowMsChanged: tick()
    onReduceMotionChanged: tick()
    Component.onCompleted: tick()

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
            objectName: "bubble" + model.bubbleId
            readonly property var frame: V.BubbleMotion.frame((bubbleLayer.nowMs - model.bornMs) / 1000, model.duration,
                                                              model.xNorm, model.drift, bubbleLayer.width, bubbleLayer.height,
                                                              bubbleLayer.reduceMotion)
            width: model.size
            height: model.size
            x: frame.x - width / 2
            y: frame.y - height / 2
            opacity: frame.opacity
            visible: opacity > 0

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(1, 1, 1, 0.95)
            }
            Text {
                anchors.centerIn: parent
                objectName: "bubbleEmoji"
                text: model.emoji
                textFormat: Text.PlainText
                font.family: P.Typo.emojiFamily
                font.pixelSize: model.size / 2
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.color: !bubbleLayer.ringByChannel ? bubbleLayer.ring
                              : model.channel === 1 ? P.Palette.channelGreen
                              : model.channel === 2 ? P.Palette.channelBlue
                              : P.Palette.channelRed
                border.width: 3
            }
        }
    }
}
