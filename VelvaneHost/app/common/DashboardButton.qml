import QtQuick
import Velvane.Panels as P

// A plain button of the live dashboard: the panels' plain button (its label on an optional
// capsule, no other chrome), drawn at full strength while the page sits disabled under an
// overlay.
P.PlainButton {
    opacity: 1
}
