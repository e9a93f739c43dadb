import QtQuick
import QtQuick.Templates as T
import Velvane.Panels as P

// One listener's card. The front, a button, shows the sync-quality dot and the name; a click
// (or Space, Return, Enter) asks to flip it. The back shows the present moderation buttons
// (mute or unmute, resync, kick) and the app's version line; a click on the back's background
// (or Escape) asks to flip it back, while a click on a button only runs that button. The card
// owns no state: `flipped` comes from the grid. The flip turns in 0.18 s, at once under reduce
// motion.
Item {
    id: card

    property string guestId: ""
    property string name: ""
    property string quality: "fair"  // "good", "fair", "poor"
    property bool muted: false
    property string versionLine: ""
    property bool flipped: false
    property bool reduceMotion: false
    property bool hasMute: true
    property bool hasResync: true
    property bool hasKick: true
    property color ink: "white"

    signal toggleRequested()
    signal muteRequested()
    signal resyncRequested()
    signal kickRequested()

    readonly property string accessibleName: P.ListenerTexts.cardName(name, quality)
    readonly property bool showingBack: turn.angle >= 90

    objectName: "listenerCard_" + guestId
    implicitWidth: 108
    implicitHeight: 52

    // Keyboard focus follows the side that is shown.
    onShowingBackChanged: {
        if (showingBack && front.activeFocus) back.forceActiveFocus()
        else if (!showingBack && back.activeFocus) front.forceActiveFocus()
    }

    transform: Rotation {
        id: turn
        origin.x: card.width / 2
        origin.y: card.height / 2
        axis { x: 0; y: 1; z: 0 }
        angle: card.flipped ? 180 : 0
        Behavior on angle {
            enabled: !card.reduceMotion
            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
        }
    }

    T.AbstractButton {
        id: front
        objectName: "cardFront"
        anchors.fill: parent
        visible: !card.showingBack
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: card.accessibleName
        Accessible.description: P.ListenerTexts.cardHint
        Accessible.onPressAction: card.toggleRequested()
        Keys.onReturnPressed: card.toggleRequested()
        Keys.onEnterPressed: card.toggleRequested()
        onClicked: card.toggleRequested()

        background: Rectangle {
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.16)
            border.color: P.FocusRing.colourFor(front, front.visualFocus, P.FocusRing.revision)
            border.width: front.visualFocus ? 2 : 0
        }
        contentItem: Item {
            Row {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Rectangle {
                    objectName: "qualityDot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: P.ListenerTexts.qualityColour(card.quality)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: P.ListenerTexts.qualityWord(card.quality)
                }
                P.Caption {
                    objectName: "cardName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 14
                    text: card.name
                    color: card.ink
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    fontSizeMode: Text.Fit
                    minimumPixelSize: Math.round(P.Typo.caption * 0.7)
                    height: Math.min(implicitHeight, 36)
                    font.weight: Font.ExtraBold
                    Accessible.ignored: true
                }
            }
        }
    }

    T.AbstractButton {
        id: back
        objectName: "cardBack"
        anchors.fill: parent
        visible: card.showingBack
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: card.accessibleName
        Accessible.onPressAction: card.toggleRequested()
        Keys.onEscapePressed: card.toggleRequested()
        Keys.onReturnPressed: card.toggleRequested()
        Keys.onEnterPressed: card.toggleRequested()
        onClicked: card.toggleRequested()
        // Mirrored, so it reads the right way round once turned.
        transform: Rotation {
            origin.x: back.width / 2
            origin.y: back.height / 2
            axis { x: 0; y: 1; z: 0 }
            angle: 180
        }

        background: Rectangle {
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.16)
            border.color: P.FocusRing.colourFor(back, back.visualFocus, P.FocusRing.revision)
            border.width: back.visualFocus ? 2 : 0
        }
        contentItem: Item {
            Column {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Row {
                    spacing: 6
                    P.GlyphButton {
                        objectName: "cardMute"
                        visible: card.hasMute
                        side: 22
                        glyphSize: 16
                        glyph: card.muted ? "\ue050" : "\ue04f"
                        fallback: card.muted ? "U" : "M"
                        help: P.ListenerTexts.muteLabel(card.muted)
                        inkOpacity: P.ListenerTexts.muteOpacity(card.muted)
                        ink: card.ink
                        onClicked: card.muteRequested()
                    }
                    P.GlyphButton {
                        objectName: "cardResync"
                        visible: card.hasResync
                        side: 22
                        glyphSize: 16
                        glyph: "\ue627"
                        fallback: "R"
                        help: P.ListenerTexts.resync
                        ink: card.ink
                        onClicked: card.resyncRequested()
                    }
                    P.GlyphButton {
                        objectName: "cardKick"
                        visible: card.hasKick
                        side: 22
                        glyphSize: 16
                        glyph: "\uef66"
                        fallback: "K"
                        help: P.ListenerTexts.kick
                        inkOpacity: 0.7
                        ink: card.ink
                        onClicked: card.kickRequested()
                    }
                }
                P.Caption {
                    objectName: "cardVersion"
                    visible: card.versionLine.length > 0
                    text: card.versionLine
                    color: card.ink
                    opacity: 0.45
                    maximumLineCount: 1
                    width: parent.width
                    font.pixelSize: P.Typo.caption2
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}
