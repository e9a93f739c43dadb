import QtQuick
import Velvane as V

// The main window's root: the role chooser, the host window or the DJ page, by the app's role.
// Each change of role builds the page afresh.
Item {
    id: roleView
    objectName: "roleView"

    readonly property Item page: loader.item

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        sourceComponent: V.App.role === "host" ? hostComponent
                       : V.App.role === "dj" ? djComponent
                       : chooserComponent
    }

    Component { id: chooserComponent; V.ChooserPage {} }
    Component { id: hostComponent; V.HostView { onFinished: V.App.finishHosting() } }
    Component { id: djComponent; V.DJPage { dj: V.App.djModel } }
}
