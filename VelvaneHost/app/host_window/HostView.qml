import QtQuick
import QtQuick.Controls
import Velvane as V
import Velvane.Panels as P

// The host window: the page for the party's phase (the setup page; while live the dashboard,
// or the open channel's page), the overlays above it (the superlatives and the join overlay
// while live, the end-party confirmation in any phase) and the DJ swap dialog. Its presentation
// state lives as long as this view: each host window starts with every overlay closed. Its first
// appearance in the process prepares the host engine.
//
// What the pages inside call: setShowJoinOverlay(true) for "How to join", setConfirmEnd(true)
// for "End party", setShowSuperlatives(bool), focusNameField(). `finished` asks the role view
// to end the party and leave hosting.
//
// A quit while the party is live (the window's close, Quit) opens the same end card: its
// "End party" then ends the party and the application, and every other way it closes keeps
// everything as it was.
Rectangle {
    id: hostView
    objectName: "hostView"

    // The host window's model.
    required property V.HostModel host
    readonly property string partyPhase: hostView.host.party.partyPhase
    readonly property bool live: hostView.partyPhase === "live"
    // The open channel page's channel (0 red, 1 green, 2 blue), -1 for none.
    readonly property int focusedChannel: hostView.host.party.focusedChannel
    readonly property bool channelPageShown: hostView.live && hostView.focusedChannel >= 0

    // --- Presentation state ---
    property bool showDetailsPane: false
    property bool showJoinOverlay: false
    property bool confirmEnd: false
    property bool showSyncTools: false
    property bool toolsCopied: false
    // The setup page while it is shown, else null.
    property V.SetupPage setupPage: null

    readonly property bool joinOverlayShown: hostView.showJoinOverlay && hostView.live
    readonly property bool superlativesShown: hostView.host.party.showSuperlatives && hostView.live
    readonly property bool isSwapPresented: hostView.host.djSwap.djSwapPending
    readonly property bool overlayShown: hostView.confirmEnd || hostView.joinOverlayShown || hostView.superlativesShown

    // The window's size limits: the overview's, or the channel page's while one is focused (the
    // window sizer applies them through the app's layout).
    readonly property size minimumSize: hostView.focusedChannel >= 0 ? Qt.size(560, 640) : Qt.size(1024, 640)
    implicitWidth: hostView.focusedChannel >= 0 ? 720 : 1280
    implicitHeight: hostView.focusedChannel >= 0 ? 820 : 800

    // The channel page paints its own background.
    color: hostView.focusedChannel >= 0 ? "transparent" : P.Palette.background

    // Ends the party and leaves hosting (the role view's end of hosting).
    signal finished()

    function setShowJoinOverlay(show) {
        hostView.showJoinOverlay = show
    }

    function setConfirmEnd(show) {
        hostView.confirmEnd = show
        if (!show && V.App.quitAsked) V.App.keepGoing()
    }

    function setShowSuperlatives(show) {
        hostView.host.setShowSuperlatives(show)
    }

    function focusNameField() {
        if (hostView.setupPage) hostView.setupPage.focusNameField()
    }

    // The end card's "End party": the card closes, then the party ends and the chooser returns,
    // all in this turn.
    function confirmEndParty() {
        hostView.confirmEnd = false
        if (V.App.quitAsked) V.App.confirmQuit()
        else hostView.finished()
    }

    Connections {
        target: V.App
        function onQuitAskedChanged() { if (V.App.quitAsked) hostView.setConfirmEnd(true) }
    }

    // The swap dialog's "Cancel" and every other way it closes without "Swap".
    function cancelSwap() {
        hostView.host.cancelDJSwap()
    }

    // The keyboard goes to the topmost overlay when one opens, and back to the page after.
    onOverlayShownChanged: focusPlacer.restart()
    Timer {
        id: focusPlacer
        interval: 0
        onTriggered: hostView.placeFocus()
    }
    function placeFocus() {
        const endCard = endOverlayLoader.item as V.EndPartyOverlay
        const joinCard = joinOverlayLoader.item as V.JoinOverlay
        const superlatives = superlativesLoader.item as V.HostSuperlativesView
        if (hostView.confirmEnd) { if (endCard) endCard.focusFirstButton() }
        else if (hostView.joinOverlayShown) { if (joinCard) joinCard.focusFirstButton() }
        else if (hostView.superlativesShown) { if (superlatives) superlatives.focusFirstButton() }
        else if (hostView.partyPhase === "setup") hostView.focusNameField()
    }

    // The base page: the channel page while one is open, else the phase's page in a scrolling
    // container. Disabled under an overlay, so Tab stays in the overlay.
    Loader {
        id: baseLoader
        objectName: "basePage"
        anchors.fill: parent
        enabled: !hostView.overlayShown
        sourceComponent: hostView.channelPageShown ? channelPageComponent
                       : hostView.live ? dashboardComponent
                       : hostView.partyPhase === "setup" ? setupComponent
                       : null
        onLoaded: if (hostView.partyPhase === "setup") hostView.focusNameField()
    }

    // Qt 6.4's Loader cannot make a component bound to this file (pragma ComponentBehavior:
    // Bound), so the components below read the page by id; qmllint 6.4 cannot follow an id
    // into an unbound component and would call each read unqualified.
    // qmllint disable unqualified
    Component {
        id: setupComponent
        Flickable {
            id: setupScroll
            objectName: "setupScroll"
            contentWidth: setupScroll.width
            contentHeight: setupPage.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            // The focused control stays in view.
            P.FocusScroller { flickable: setupScroll }

            V.SetupPage {
                id: setupPage
                width: setupScroll.width
                height: Math.max(setupPage.implicitHeight, setupScroll.height)
                host: hostView.host
                acceptsReturn: !hostView.overlayShown && !hostView.isSwapPresented
                Component.onCompleted: hostView.setupPage = setupPage
            }
        }
    }

    Component {
        id: dashboardComponent
        Flickable {
            id: dashboardScroll
            objectName: "dashboardScroll"
            contentWidth: dashboardScroll.width
            contentHeight: dashboard.implicitHeight + 2 * 28
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            // The focused control stays in view.
            P.FocusScroller { flickable: dashboardScroll }

            V.LiveDashboard {
                id: dashboard
                x: 28
                y: 28
                width: dashboardScroll.width - 2 * 28
                host: hostView.host
                joinOverlayShown: hostView.joinOverlayShown
                showDetailsPane: hostView.showDetailsPane
                onShowDetailsPaneChanged: hostView.showDetailsPane = dashboard.showDetailsPane
                showSyncTools: hostView.showSyncTools
                onShowSyncToolsChanged: hostView.showSyncTools = dashboard.showSyncTools
                toolsCopied: hostView.toolsCopied
                onToolsCopiedChanged: hostView.toolsCopied = dashboard.toolsCopied
                onHowToJoinRequested: hostView.setShowJoinOverlay(true)
                onEndPartyRequested: hostView.setConfirmEnd(true)
            }
        }
    }

    Component {
        id: channelPageComponent
        V.ChannelPage {
            host: hostView.host
            onShowHowToJoin: hostView.setShowJoinOverlay(true)
        }
    }

    // The party's superlatives, while live and the engine asks for them.
    Loader {
        id: superlativesLoader
        objectName: "superlativesLayer"
        anchors.fill: parent
        active: hostView.superlativesShown
        enabled: !hostView.confirmEnd && !hostView.joinOverlayShown
        sourceComponent: V.HostSuperlativesView {
            model: hostView.host.superlatives
            onDismissed: hostView.setShowSuperlatives(false)
        }
    }

    Loader {
        id: joinOverlayLoader
        objectName: "joinOverlayLayer"
        anchors.fill: parent
        active: hostView.joinOverlayShown
        enabled: !hostView.confirmEnd
        sourceComponent: V.JoinOverlay {
            host: hostView.host
            onDismissed: hostView.setShowJoinOverlay(false)
        }
    }

    // The end card lies above every popup of the window (an open file panel, a question, the
    // start chooser, a popover), with the keyboard, so a quit asked from inside one of them is
    // seen and answered there; closing it gives the keys back to what was open below. Escape
    // keeps the party.
    Popup {
        id: endPopup
        objectName: "endPartyPopup"
        x: 0
        y: 0
        width: hostView.width
        height: hostView.height
        z: 1000
        padding: 0
        modal: false
        dim: false
        focus: true
        closePolicy: Popup.CloseOnEscape
        background: null
        Loader {
            id: endOverlayLoader
            objectName: "endPartyLayer"
            anchors.fill: parent
            active: hostView.confirmEnd
            sourceComponent: V.EndPartyOverlay {
                host: hostView.host
                onKeepGoing: hostView.setConfirmEnd(false)
                onEndParty: hostView.confirmEndParty()
            }
        }
        onClosed: if (hostView.confirmEnd) hostView.setConfirmEnd(false)
    }
    // qmllint enable unqualified

    onConfirmEndChanged: {
        if (hostView.confirmEnd) endPopup.open()
        else endPopup.close()
    }

    // Escape closes the join overlay.
    Shortcut {
        objectName: "closeOverlayShortcut"
        sequence: "Escape"
        enabled: hostView.joinOverlayShown && !hostView.confirmEnd
        onActivated: hostView.setShowJoinOverlay(false)
    }

    // A swap of two DJs waiting for the host's word, on the dark card of the window's other
    // dialogs. Any close other than "Swap" cancels it; the keyboard starts on "Cancel".
    Dialog {
        id: swapDialog
        objectName: "swapDialog"
        anchors.centerIn: parent
        width: Math.max(320, Math.min(hostView.width - 64, 440))
        modal: true
        title: hostView.host.djSwap.djSwapTitle
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 0

        property bool swapChosen: false

        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
        background: Rectangle { objectName: "swapCard"; radius: 18; color: P.Palette.panel }
        // The title names two DJs: drawn as plain text.
        header: Label {
            objectName: "swapTitle"
            text: swapDialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            padding: 24
            bottomPadding: 16
            color: "white"
            font.family: P.Typo.family
            font.pixelSize: P.Typo.headline
            font.weight: Font.Black
        }
        contentItem: Item { implicitHeight: 0 }
        footer: Row {
            objectName: "swapButtons"
            padding: 24
            topPadding: 0
            spacing: 12
            id: swapButtons
            readonly property real buttonWidth: (swapDialog.width - 2 * swapButtons.padding - swapButtons.spacing) / 2
            V.ChoiceButton {
                id: swapCancelButton
                objectName: "swapCancelButton"
                width: swapButtons.buttonWidth
                text: "Cancel"
                minimumHeight: 44
                cornerRadius: 14
                pixelSize: P.Typo.headline
                fill: P.Palette.panelRaised
                ink: "white"
                KeyNavigation.right: swapConfirmButton
                onClicked: swapDialog.reject()
            }
            V.ChoiceButton {
                id: swapConfirmButton
                objectName: "swapConfirmButton"
                width: swapButtons.buttonWidth
                text: "Swap"
                minimumHeight: 44
                cornerRadius: 14
                pixelSize: P.Typo.headline
                fill: "white"
                ink: "black"
                KeyNavigation.left: swapCancelButton
                onClicked: swapDialog.accept()
            }
        }

        onAboutToShow: swapDialog.swapChosen = false
        onOpened: swapCancelButton.forceActiveFocus(Qt.TabFocusReason)
        onAccepted: {
            swapDialog.swapChosen = true
            hostView.host.confirmDJSwap()
        }
        onClosed: if (!swapDialog.swapChosen && hostView.isSwapPresented) hostView.cancelSwap()
    }

    onIsSwapPresentedChanged: {
        if (hostView.isSwapPresented) swapDialog.open()
        else swapDialog.close()
    }

    Component.onCompleted: {
        V.App.hostViewShown()
        if (V.App.quitAsked) hostView.setConfirmEnd(true)
        if (hostView.isSwapPresented) swapDialog.open()
    }
}
