import QtQuick
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The click-track row of the dashboard in click mode: "Start" / "Stop" (also Return, while no
// other control takes it), the fixed description, and the playing dot with its state word.
// It follows the engine's isPlaying only.
RowLayout {
    id: panel
    objectName: "clickTrackPanel"

    required property V.HostDetailsPaneModel details
    readonly property bool playing: panel.details.isPlaying

    spacing: 12

    V.DashboardButton {
        id: toggle
        objectName: "clickToggleButton"
        text: panel.details.clickButtonTitle
        fill: "white"
        ink: "black"
        fontSize: P.Typo.headline
        leftPadding: 22; rightPadding: 22; topPadding: 10; bottomPadding: 10
        onClicked: panel.details.toggleClickTrack()
    }
    P.BodyText {
        objectName: "clickTrackLine"
        text: panel.details.clickTrackLine
        wrapMode: Text.NoWrap
        opacity: 0.6
        font.pixelSize: P.Typo.callout
    }
    Item { Layout.fillWidth: true }
    Rectangle {
        objectName: "clickStateDot"
        width: 10
        height: 10
        radius: 5
        color: panel.playing ? P.Palette.channelGreen : Qt.rgba(1, 1, 1, 0.4 * 0.55)
    }
    P.BodyText {
        objectName: "clickStateText"
        text: panel.details.clickStateText
        wrapMode: Text.NoWrap
        opacity: 0.6
        font.family: "monospace"
        font.pixelSize: P.Typo.callout
    }

    // Return with no modifier toggles the click wherever the window's focus is, unless the
    // focused control takes Return itself (a text field, a button).
    Shortcut {
        objectName: "clickReturnShortcut"
        sequences: ["Return"]
        enabled: panel.visible && panel.enabled && !panel.takesReturn(panel.Window.activeFocusItem)
        onActivated: panel.details.toggleClickTrack()
    }

    // A focused button or text field handles Return itself.
    function takesReturn(item: Item): bool {
        return item !== null && item !== undefined && item !== toggle
            && ("checkable" in item || "cursorPosition" in item)
    }
}
