#pragma once
// The application's dark look: the Basic Qt Quick Controls style, which draws with the
// palette it is given, and a palette built from the named colours.
//
// GUI thread. applyDarkLook() must run after the QGuiApplication exists and before the first
// QML engine loads Qt Quick Controls (the style cannot change afterwards).

#include <QPalette>

namespace velvane::app {

[[nodiscard]] QPalette darkPalette();

void applyDarkLook();

}  // namespace velvane::app
