import QtQuick
import Velvane as V

// The main window's root: the role chooser, the host window or the DJ page, by the app's role.
// Each change of role builds the page afresh.
Item {
    id: roleView
    objectName: "roleView"

    required property V.HostModel host
    required property V.DJPageModel dj

    readonly property Item page: loader.item as Item

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        sourceComponent: V.App.role === "host" ? hostComponent
                       : V.App.role === "dj" ? djComponent
                       : chooserComponent
    }

    // Qt 6.4's Loader cannot make a component bound to this file (pragma ComponentBehavior:
    // Bound), so the components below read the page by id; qmllint 6.4 cannot follow an id
    // into an unbound component and would call each read unqualified.
    // qmllint disable unqualified
    Component { id: chooserComponent; V.ChooserPage {} }
    Component {
        id: hostComponent
        V.HostView {
            host: roleView.host
            onFinished: V.App.finishHosting()
        }
    }
    Component {
        id: djComponent
        V.DJPage { dj: roleView.dj }
    }
    // qmllint enable unqualified
}
