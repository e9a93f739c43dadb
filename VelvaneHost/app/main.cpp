// The VelvaneHost executable: the wait for a process being replaced, the single-instance rule,
// the two engines, the dark look, then the QML scenes on the Qt event loop.

#include "app/app_controller.h"
#include "app/dark_look.h"
#include "app/engine_role_commands.h"
#include "app/host_model.h"
#include "app/host_model_ports.h"
#include "app/single_instance.h"
#include "app/startup_rules.h"
#include "diagnostics/day_log.h"
#include "dj/page/dj_page_model.h"
#include "dj/role/dj_engine.h"
#include "viewmodel/window_values.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QThread>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

namespace {

void dayLog(const std::string& line) {
    velvane::diagnostics::appendDayLogLine(line, velvane::diagnostics::dayLogFileURL());
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace velvane::app;
    // A relaunch names the process it replaces: that one ends first (5 s at most).
    if (const auto pid = waitForPidOption(std::vector<std::string>(argv + 1, argv + argc))) {
        const bool ended = waitForProcessEnd(*pid, processIsRunning, [](std::chrono::milliseconds step) {
            QThread::msleep(static_cast<unsigned long>(step.count()));
        });
        if (!ended) dayLog("Start-up: process " + std::to_string(*pid) + " still runs after 5 s; starting anyway");
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("VelvaneHost"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velvane Host"));

    SingleInstance instance;
    switch (instance.acquire()) {
        case SingleInstance::Outcome::first: break;
        case SingleInstance::Outcome::activated:
            qInfo("Velvane Host is already running: brought it to the front");
            return 0;
        case SingleInstance::Outcome::unanswered:
            qInfo("Velvane Host is already running but did not answer");
            return 0;
    }

    AppController controller(nullptr);
    EngineRoleCommands engines;
    controller.restartFlow(&engines);
    AppController::install(&controller);

    // The window's models over the two engines, reached from QML as App.hostModel and
    // App.djModel.
    HostEnginePort hostPort(engines.host());
    HostModel hostModel(engines.mainQueue(), hostPort, hostPort);
    hostModel.setChannelControls(&hostPort);
    // The Settings window's sync tools in the DJ role.
    velvane::dj::DJEngine& djEngine = engines.dj();
    hostModel.settings()->setDJTools({[&djEngine] { djEngine.retry(); }, [&djEngine] { djEngine.restartAudio(); },
                                      [&djEngine] { djEngine.switchToSafeSource(); },
                                      [&djEngine] { djEngine.copyDiagnostics(); }});
    velvane::dj::DJEnginePort djPort(engines.dj());
    velvane::dj::DJModel djModel(engines.mainQueue(), djPort, djPort);
    controller.setModels(&hostModel, &djModel);
    // Coming back to the application (say from the sound settings): can capture run now?
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &hostModel, [&hostModel](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) hostModel.recheckScreenCapturePermission();
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &djModel, [&djModel](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) djModel.recheckPermission();
    });
    // The window's layout follows the engine's focused channel as the host model publishes it.
    QObject::connect(&hostModel, &HostModel::focusedChannelChanged, &controller, [&controller, &hostModel] {
        controller.setFocusedChannel(velvane::viewmodel::channelFromNumber(hostModel.focusedChannel()));
    });

    velvane::app::applyDarkLook();
    QQmlApplicationEngine engine;
    // The modules' QML files (the panels' types among them) are found through their qmldir in
    // the resources.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Requests are read once the event loop runs, so the window exists by then.
    QObject::connect(&instance, &SingleInstance::activateRequested, &engine, [&engine] {
        dayLog("Activated by a second launch");
        qInfo("Activated by a second launch");
        for (QObject* root : engine.rootObjects()) {
            if (auto* window = qobject_cast<QQuickWindow*>(root)) {
                window->showNormal();
                window->raise();
                window->requestActivate();
            }
        }
    });
    engine.load(QUrl(QStringLiteral("qrc:/Velvane/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;  // the QML errors are already on stderr
    return QGuiApplication::exec();
}
