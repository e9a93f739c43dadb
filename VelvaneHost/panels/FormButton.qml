import QtQuick
import Velvane.Panels as P

// The button in the window's look (the Settings window, the details pane, the forms): the panels' plain button on a raised
// rounded fill in the callout size. Space, Return and Enter press it; keyboard focus shows the
// focus ring.
P.PlainButton {
    radius: 8
    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    fill: Qt.rgba(1, 1, 1, 0.12)
    fontSize: P.Typo.callout
    fontWeight: Font.DemiBold
}
