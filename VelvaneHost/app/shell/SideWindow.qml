import QtQuick
import Velvane as V
import Velvane.Panels as P

// A window beside the main one (Settings, About): hidden until `present()`, which places it
// centred on its owner and inside the screen's available area, then shows it in front.
// Escape (when nothing inside takes it) and Ctrl+W close it, with any popup it had open.
Window {
    id: side

    // The main window it opens over.
    property Window owner: null
    default property alias content: body.data

    visible: false
    color: P.Palette.background
    // Tooltips on a raised card in white, as in the main window.
    palette.toolTipBase: P.Palette.panelRaised
    palette.toolTipText: "white"
    palette.dark: P.Palette.panelRaised

    // Closed, it keeps nothing open for the next time.
    onVisibleChanged: if (!side.visible) P.Popups.closeAll(side)

    function present() {
        if (!side.visible) V.SideWindows.place(side, side.owner)
        side.show()
        side.raise()
        side.requestActivate()
    }

    // Holds the keyboard focus inside the window, so Escape reaches it from any control that
    // does not take Escape itself.
    FocusScope {
        id: body
        objectName: "sideWindowBody"
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: side.close()
    }

    Shortcut {
        objectName: "sideWindowCloseShortcut"
        // The platform's Close keys (QKeySequence::Close on this desktop).
        sequences: ["Ctrl+W", "Ctrl+F4"]
        context: Qt.WindowShortcut
        onActivated: side.close()
    }
}
