#pragma once
// The window's two models over published state without an engine (the host fixture with no
// party yet, the DJ fixture browsing), for a test or tool that loads the main window or a page
// and has no models of its own: `initialProperties()` hands them to Main.qml's required
// properties. Made on the GUI thread once the application exists.

#include "app/dj_page/dj_page_model.h"
#include "app/helpers/model_fixtures.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "platform/clock.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace velvane::testing {

class FixtureModels {
public:
    FixtureModels() { hostCommands.state = &hostState; }

    // Main.qml's required properties.
    [[nodiscard]] QVariantMap mainProperties() {
        return {{QStringLiteral("hostModel"), QVariant::fromValue(static_cast<QObject*>(&host))},
                {QStringLiteral("djModel"), QVariant::fromValue(static_cast<QObject*>(&dj))}};
    }

    app::QtMainThread main;
    HostStateFixture hostState;
    RecordingHostCommands hostCommands;
    platform::ManualClock djClock;
    DJStateFixture djState{&djClock};
    RecordingDJCommands djCommands{&djState};
    app::HostModel host{main, hostState, hostCommands};    // goes before what it reads
    app::DJPageModel dj{main, djState, djCommands};
};

}  // namespace velvane::testing
