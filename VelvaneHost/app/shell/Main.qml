import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The application's one main window. Its content is the role view (the role chooser, the host
// window or the DJ page), sized per layout by the window sizer; the Settings and About windows
// stand beside it in every role. Nothing opens a second main window.
//
// Closing it, Quit and Ctrl+Q ask the app to quit: while a party is live the end card asks
// first, in front of everything, and the window stays; otherwise the party's end runs and the
// application ends. When it ends (by any road) every window closes with this one, so no
// window-less process is left.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"

    // The role chooser's size below the menu bar; the sizer takes over once shown.
    width: 520
    height: 472 + appMenuBar.implicitHeight
    visible: true
    title: "Velvane Host"
    color: P.Palette.background
    // Tooltips (a control's help) are drawn on a raised card in white, as the menus are.
    palette.toolTipBase: P.Palette.panelRaised
    palette.toolTipText: "white"
    palette.dark: P.Palette.panelRaised

    // The window's models, made by the application before this window.
    required property V.HostModel hostModel
    required property V.DJPageModel djModel

    readonly property alias settingsWindow: settingsWindow
    readonly property alias aboutWindow: aboutWindow
    readonly property alias roleView: roleView

    // Opens the Settings window, or brings it to the front when it is already open; it opens
    // centred on this window, inside the screen.
    function openSettings() { settingsWindow.present() }

    function showAbout() { aboutWindow.present() }

    // The quit question (the host window's end card) is asked in this window: the windows
    // beside it, which stay above it, close with whatever they had open, and this one comes to
    // the front with the keyboard.
    function bringQuitQuestionForward() {
        settingsWindow.close()
        aboutWindow.close()
        mainWindow.raise()
        mainWindow.requestActivate()
    }

    // The menu bar in the window's look: white words on the page's dark, the menu on a raised
    // card; the highlighted entry (mouse or keyboard) on a lighter band.
    // An entry with a key of its own shows it at its trailing edge, dimmed, as desktop menus do.
    component AppMenuItem: MenuItem {
        id: entry
        // The entry's key as the platform writes it ("Ctrl+Q"); none when empty.
        property string shortcutText: ""
        Accessible.name: text
        leftPadding: 14
        rightPadding: 14
        topPadding: 8
        bottomPadding: 8
        contentItem: RowLayout {
            spacing: 32
            P.BodyText {
                objectName: "menuItemLabel"
                Layout.fillWidth: true
                text: entry.text
                wrapMode: Text.NoWrap
            }
            P.BodyText {
                objectName: "menuItemShortcut"
                visible: text.length > 0
                text: entry.shortcutText
                wrapMode: Text.NoWrap
                color: P.Palette.mutedText
                Accessible.ignored: true
            }
        }
        background: Rectangle {
            implicitWidth: 200
            color: entry.highlighted ? Qt.rgba(1, 1, 1, 0.14) : "transparent"
        }
    }
    component AppMenuSeparator: MenuSeparator {
        topPadding: 4
        bottomPadding: 4
        contentItem: Rectangle { implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.2) }
    }

    menuBar: MenuBar {
        id: appMenuBar
        objectName: "menuBar"

        background: Rectangle {
            objectName: "menuBarBackground"
            implicitHeight: 28
            color: P.Palette.background
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Qt.rgba(1, 1, 1, 0.08)
            }
        }
        delegate: MenuBarItem {
            id: barItem
            objectName: "menuBarItem"
            Accessible.name: text
            leftPadding: 12
            rightPadding: 12
            topPadding: 5
            bottomPadding: 5
            contentItem: P.BodyText {
                text: barItem.text
                wrapMode: Text.NoWrap
                font.weight: Font.DemiBold
            }
            background: Rectangle {
                radius: 6
                color: barItem.highlighted ? Qt.rgba(1, 1, 1, 0.14) : "transparent"
            }
        }

        Menu {
            objectName: "appMenu"
            title: V.App.appName
            topPadding: 6
            bottomPadding: 6
            background: Rectangle { implicitWidth: 220; color: P.Palette.panelRaised; radius: 8 }

            AppMenuItem {
                objectName: "aboutMenuItem"
                text: V.App.aboutMenuTitle
                onTriggered: V.App.showAbout()
            }
            AppMenuSeparator {}
            AppMenuItem {
                objectName: "settingsMenuItem"
                text: "Settings…"
                shortcutText: settingsShortcut.nativeText
                onTriggered: V.App.openSettings()
            }
            AppMenuSeparator {}
            AppMenuItem {
                objectName: "quitMenuItem"
                text: "Quit"
                shortcutText: quitShortcut.nativeText
                onTriggered: V.App.requestQuit("Quit menu item")
            }
        }
    }

    V.RoleView {
        id: roleView
        anchors.fill: parent
        host: mainWindow.hostModel
        dj: mainWindow.djModel
        focus: true
    }

    V.WindowSizer {
        objectName: "windowSizer"
        window: mainWindow
        layout: V.App.layout
        topChrome: appMenuBar.height
    }

    onClosing: (close) => { close.accepted = V.App.requestQuit("window closed") }

    Connections {
        target: V.App
        function onSettingsRequested() { mainWindow.openSettings() }
        function onAboutRequested() { mainWindow.showAbout() }
        function onQuitAskedChanged() { if (V.App.quitAsked) mainWindow.bringQuitQuestionForward() }
        function onExiting() {
            settingsWindow.close()
            aboutWindow.close()
            mainWindow.visible = false
        }
    }

    V.SettingsWindow {
        id: settingsWindow
        owner: mainWindow
        host: mainWindow.hostModel
    }

    V.AboutWindow {
        id: aboutWindow
        owner: mainWindow
    }

    Shortcut {
        id: settingsShortcut
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: V.App.openSettings()
    }

    Shortcut {
        id: quitShortcut
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: V.App.requestQuit("Ctrl+Q")
    }
}
