import QtQuick
import Velvane as V
import Velvane.Panels as P

// The DJ page: the join screen while browsing (and after a refusal or a taken seat), the booth
// from the request until the DJ leaves. Its background and ink follow the DJ model's tones:
// paused, the live channel's colour, else the dark page. It starts the DJ engine when shown;
// "Back" stops it and returns to the role chooser.
Rectangle {
    id: djPage
    objectName: "djPage"

    // The DJ page's model (DJPageModel).
    required property V.DJPageModel dj
    // A fixed wall-clock time (ms) for the reaction bubbles; NaN follows the clock.
    property real fixedNowMs: NaN

    readonly property bool showsBooth: djPage.dj.role.showsBooth
    readonly property color ink: djPage.dj.role.pageInk === "muted" ? P.Palette.mutedText
                                 : djPage.dj.role.pageInk === "greenInk" ? P.Palette.greenInk : "white"

    function toneColour(tone: string): color {
        switch (tone) {
        case "paused": return P.Palette.slate
        case "red": return P.Palette.channelRed
        case "green": return P.Palette.channelGreen
        case "blue": return P.Palette.channelBlue
        default: return P.Palette.background
        }
    }

    color: djPage.toneColour(djPage.dj.role.pageTone)
    // The rings shown on the page take the new tone into account.
    onColorChanged: P.FocusRing.backdropChanged()
    implicitWidth: 720
    implicitHeight: 820

    // The face, built afresh each time it changes: the join screen, or the booth. (Qt 6.4's
    // Loader cannot load a component bound to this file's scope, so the two read the page by id.)
    Loader {
        id: face
        objectName: "djFace"
        anchors.fill: parent
        sourceComponent: djPage.showsBooth ? boothComponent : joinComponent
    }

    // qmllint disable unqualified
    Component {
        id: joinComponent
        V.DJJoinScreen {
            dj: djPage.dj
            ink: djPage.ink
            onBackRequested: V.App.leaveDJ()
        }
    }

    Component {
        id: boothComponent
        V.DJBooth {
            dj: djPage.dj
            ink: djPage.ink
            fixedNowMs: djPage.fixedNowMs
        }
    }
    // qmllint enable unqualified

    Component.onCompleted: V.App.djPageShown()
}
