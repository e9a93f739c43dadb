#pragma once
// QML documents of panels with their inputs set, for the tests that render them offscreen.

#include <QString>

namespace velvane::testing {

// The join panel of the party "Friday on the roof", 680 wide on the page background with a
// margin of 20, with this join code and join text (empty: none, as the setup screen shows it).
inline QString joinPanelDocument(const QString& joinCode, const QString& joinPayload) {
    // Built from pieces: moc reads a "//" inside a raw string as the start of a comment.
    return QStringLiteral(
               "import QtQuick\n"
               "import Velvane.Panels as P\n"
               "Rectangle {\n"
               "    width: 720\n"
               "    height: panel.implicitHeight + 40\n"
               "    color: P.Palette.background\n"
               "    P.HostJoinPanel {\n"
               "        id: panel\n"
               "        x: 20; y: 20; width: 680\n"
               "        partyName: \"Friday on the roof\"\n"
               "        joinCode: \"%1\"\n"
               "        joinPayload: \"%2\"\n"
               "    }\n"
               "}\n")
        .arg(joinCode, joinPayload);
}

}  // namespace velvane::testing
