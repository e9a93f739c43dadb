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

    required property QtObject details
    readonly property bool playing: details ? details.isPlaying : false

    spacing: 12

    V.DashboardButton {
        id: toggle
        objectName: "clickToggleButton"
        text: panel.details ? panel.details.clickButtonTitle : "Start"
        fill: "white"
        ink: "black"
        fontSize: P.Typo.headline
        leftPadding: 22; rightPadding: 22; topPadding: 10; bottomPadding: 10
        onClicked: if (panel.details) panel.details.toggleClickTrack()
    }
    Text {
        objectName: "clickTrackLine"
        text: panel.details ? panel.details.clickTrackLine : ""
        textFormat: Text.PlainText
        color: "white"
        opacity: 0.6
        font.family: P.Typo.family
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
    Text {
        objectName: "clickStateText"
        text: panel.details ? panel.details.clickStateText : ""
        textFormat: Text.PlainText
        color: "white"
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
        onActivated: if (panel.details) panel.details.toggleClickTrack()
    }

    // A focused button or text field handles Return itself.
    function takesReturn(item) {
        return item !== null && item !== undefined && item !== toggle
            && (item.checkable !== undefined || item.cursorPosition !== undefined)
    }
}
