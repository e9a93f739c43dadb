#pragma once
// The live dashboard as a QML document for the screens tests: on the page background, padded
// as the host window pads it, its reaction bubbles drawn at a fixed clock. Its root's required
// property `host` takes the host model.

#include "platform/clock.h"

#include <QString>

#include <chrono>

namespace velvane::testing {

// The bubbles' fixed clock: every bubble's age is measured from here.
inline const platform::WallTime kScreenClock{std::chrono::seconds(1'800'000'000)};

inline QString dashboardDocument() {
    const double nowMs = std::chrono::duration<double, std::milli>(kScreenClock.time_since_epoch()).count();
    return QStringLiteral(R"(
        import QtQuick
        import Velvane as V
        import Velvane.Panels as P
        Rectangle {
            id: root
            required property V.HostModel host
            color: P.Palette.background
            implicitWidth: 1216
            implicitHeight: dashboard.implicitHeight + 56
            V.LiveDashboard {
                id: dashboard
                objectName: "dashboard"
                x: 28; y: 28
                width: root.width - 56
                host: root.host
                fixedNowMs: %1
            }
        })")
        .arg(nowMs, 0, 'f', 0);
}

}  // namespace velvane::testing
