#include "app/shell/application.h"

#include "app/shell/app_controller.h"
#include "app/shell/dark_look.h"
#include "app/shell/exit_deadline.h"
#include "app/shell/exit_signals.h"
#include "app/shell/scene_graph.h"
#include "app/host_window/host_model.h"
#include "app/common/host_model_ports.h"
#include "app/shell/single_instance.h"
#include "app/shell/startup_rules.h"
#include "diagnostics/day_log.h"
#include "app/dj_page/dj_page_model.h"
#include "dj/role/dj_engine.h"
#include "platform/user_defaults.h"
#include "viewmodel/window_values.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSessionManager>
#include <QThread>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

namespace velvane::app {
namespace {

void dayLog(const std::string& line) { diagnostics::appendDayLogLine(line, diagnostics::dayLogFileURL()); }

// A quit of the event loop from anywhere (QCoreApplication::quit, the session manager's end,
// the last window closing) runs the application's end instead of asking the windows to close:
// the main window would ask about a live party, and these roads have no one to answer.
class QuitEvents final : public QObject {
public:
    explicit QuitEvents(AppController& controller) : controller_(controller) {}

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::Quit || target != QCoreApplication::instance()) return false;
        controller_.endAndExit(QStringLiteral("application quit"));
        return true;
    }

private:
    AppController& controller_;
};

}  // namespace

int runApplication(int argc, char* argv[], const ApplicationHooks& hooks) {
    // First made, last gone: once armed it bounds the end and everything torn down after it.
    ExitDeadline deadline;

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
    // The stored settings, loaded now (bounded, never waiting on what the file is): a file
    // moved aside, leftovers of an interrupted save and failed saves are said in the day log.
    platform::UserDefaults::standard().setReporter(dayLog);

    // From here a signal asks for the end; it is read once the event loop runs.
    ExitSignals exitSignals;

    AppController controller(nullptr);
    EngineRoleCommands engines(hooks.adjustHostEnvironment);
    controller.restartFlow(&engines);
    AppController::install(&controller);

    // The window's models over the two engines, made before the main window, which gets them as
    // its required properties.
    HostEnginePort hostPort(engines.host());
    HostModel hostModel(engines.mainQueue(), hostPort, hostPort);
    hostModel.setChannelControls(&hostPort);
    // The Settings window's sync tools in the DJ role.
    dj::DJEngine& djEngine = engines.dj();
    hostModel.settings()->setDJTools({[&djEngine] { djEngine.retry(); }, [&djEngine] { djEngine.restartAudio(); },
                                      [&djEngine] { djEngine.switchToSafeSource(); },
                                      [&djEngine] { djEngine.copyDiagnostics(); }});
    app::DJEnginePort djPort(engines.dj());
    app::DJPageModel djModel(engines.mainQueue(), djPort, djPort);
    // Coming back to the application (say from the sound settings): can capture run now?
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &hostModel, [&hostModel](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) hostModel.recheckScreenCapturePermission();
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &djModel, [&djModel](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) djModel.recheckPermission();
    });
    // The window's layout follows the engine's focused channel as the host model publishes it.
    QObject::connect(&hostModel, &HostModel::partyChanged, &controller, [&controller, &hostModel] {
        controller.setFocusedChannel(viewmodel::channelFromNumber(hostModel.party().focusedChannel));
    });

    // --- The roads out ---
    // Each says why in the day log and arms the deadline before the end runs; the event loop
    // stops once the end has run (this turn).
    QObject::connect(&controller, &AppController::exiting, &controller, [&deadline](const QString& road) {
        dayLog("Quit: " + road.toStdString());
        deadline.arm(road.toStdString());
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QObject::connect(&exitSignals, &ExitSignals::received, &controller,
                     [&controller](int signal) { controller.endAndExit(ExitSignals::name(signal)); });
#if QT_CONFIG(sessionmanager)
    // The desktop session ends (its manager may end the process soon after): end now, ask
    // nothing.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &controller, [&controller](QSessionManager& manager) {
        manager.release();
        controller.endAndExit(QStringLiteral("session end"));
    });
#endif
    QuitEvents quitEvents(controller);
    app.installEventFilter(&quitEvents);
    // The last net: whatever stops the event loop, the end has run before the engines go.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller,
                     [&controller] { controller.endAndExit(QStringLiteral("event loop stopped")); });

    applyDarkLook();
    // Before the first window: where OpenGL has no GPU under it, the software scene graph,
    // which repaints only what changed.
    dayLog(applySceneGraph().logLine);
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
    engine.setInitialProperties({{QStringLiteral("hostModel"), QVariant::fromValue(static_cast<QObject*>(&hostModel))},
                                 {QStringLiteral("djModel"), QVariant::fromValue(static_cast<QObject*>(&djModel))}});
    engine.load(QUrl(QStringLiteral("qrc:/Velvane/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;  // the QML errors are already on stderr
    if (hooks.loaded) hooks.loaded(controller, engines);
    return QGuiApplication::exec();
}

}  // namespace velvane::app
