// Qt Quick Test runner for the tst_*.qml files next to it, with the static Velvane module, the
// application's dark look, an App whose role moves are recorded (the singleton `Commands`
// of "VelvaneTest") and a HostModel over published state without an engine, whose draft party
// name is kSeededDraftName; the singleton `Models` hands both models to the scenes a test makes; the singleton `HostFixture` publishes other host states and reads
// the model's operations. The DJ page's model is over published state too, on a clock the
// singleton `DJFixture` moves; it publishes DJ states and reads the DJ operations. qmltestrunner cannot load a static module's C++ types.
//
// CaptureActions runs over this process with two changes: "Quit and Reopen" starts a program
// that does not exist, and quitting and logging are recorded by the singleton `Capture` of
// "VelvaneTest" (quits, log) instead of done; no sound settings program is found.

#include "app/shell/app_controller.h"
#include "app/shell/capture_actions.h"
#include "app/shell/dark_look.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "app/details_row/helpers/details_row_fixture_control.h"
#include "app/dj_page/helpers/dj_page_fixture_control.h"
#include "app/dj_page/dj_page_model.h"
#include "app/host_window/helpers/host_fixture_control.h"
#include "app/helpers/model_fixtures.h"
#include "app/shell/helpers/recording_role_commands.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

class CaptureRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(int quits MEMBER quits NOTIFY changed)
    Q_PROPERTY(QString log MEMBER log NOTIFY changed)

public:
    int quits = 0;
    QString log;

signals:
    void changed();
};

// The fixture's models, handed to the scenes a test makes as their required properties
// (singleton `Models` of "VelvaneTest"): never null while a test runs.
class TestModels : public QObject {
    Q_OBJECT
    Q_PROPERTY(velvane::app::HostModel* host MEMBER host CONSTANT)
    Q_PROPERTY(velvane::app::DJPageModel* dj MEMBER dj CONSTANT)

public:
    velvane::app::HostModel* host = nullptr;
    velvane::app::DJPageModel* dj = nullptr;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        velvane::app::applyDarkLook();
        app_ = new velvane::app::AppController(nullptr, this);
        app_->setObjectName(QStringLiteral("installedApp"));
        commands_ = new velvane::testing::RecordingRoleCommands(*app_, this);
        commands_->reset();
        velvane::app::AppController::install(app_);
        qmlRegisterSingletonInstance("VelvaneTest", 1, 0, "Commands", commands_);

        hostState_.edit().party.draftPartyName = "Friday on the roof";
        main_ = std::make_unique<velvane::app::QtMainThread>();
        hostCommands_.state = &hostState_;
        hostModel_ = std::make_unique<velvane::app::HostModel>(*main_, hostState_, hostCommands_);
        djModel_ = std::make_unique<velvane::app::DJPageModel>(*main_, djState_, djCommands_);
        // The Settings window's tools in the DJ role, recorded with the host's operations.
        auto record = [commands = &hostCommands_](const char* call) {
            return [commands, call] { commands->calls.emplace_back(call); };
        };
        hostModel_->settings()->setDJTools({record("dj retry"), record("dj restartAudio"),
                                            record("dj switchToSafeSource"), record("dj copyDiagnostics")});
        auto* models = new TestModels;
        models->setParent(this);
        models->host = hostModel_.get();
        models->dj = djModel_.get();
        qmlRegisterSingletonInstance("VelvaneTest", 1, 0, "Models", models);
        djFixture_ = new velvane::testing::DJPageFixtureControl(djState_, djCommands_, djClock_, this);
        qmlRegisterSingletonInstance("VelvaneTest", 1, 0, "DJFixture", djFixture_);
        hostFixture_ = new velvane::testing::HostFixtureControl(hostState_, hostCommands_, this);
        qmlRegisterSingletonInstance("VelvaneTest", 1, 0, "HostFixture", hostFixture_);
        detailsRowFixture_ = new velvane::testing::DetailsRowFixtureControl(hostState_, hostCommands_, this);
        qmlRegisterSingletonInstance("VelvaneTest", 1, 0, "DetailsRowFixture", detailsRowFixture_);

        capture_ = new CaptureRecorder;
        capture_->setParent(this);
        auto hooks = velvane::app::CaptureActions::processHooks();
        hooks.executable = [] { return std::string("/nonexistent folder/it's \"$HOME\"/VelvaneHost"); };
        hooks.isInstalled = [](std::string_view) { return false; };
        hooks.quit = [recorder = capture_] {
            ++recorder->quits;
            emit recorder->changed();
        };
        hooks.log = [recorder = capture_](const std::string& line) {
            recorder->log += QString::fromStdString(line) + QLatin1Char('\n');
            emit recorder->changed();
        };
        captureActions_ = new velvane::app::CaptureActions(std::move(hooks), this);
        velvane::app::CaptureActions::install(captureActions_);
        qmlRegisterSingletonInstance("VelvaneTest", 1, 0, "Capture", capture_);
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

private:
    velvane::app::AppController* app_ = nullptr;
    velvane::testing::RecordingRoleCommands* commands_ = nullptr;
    velvane::testing::HostFixtureControl* hostFixture_ = nullptr;
    velvane::testing::DetailsRowFixtureControl* detailsRowFixture_ = nullptr;
    CaptureRecorder* capture_ = nullptr;
    velvane::app::CaptureActions* captureActions_ = nullptr;
    std::unique_ptr<velvane::app::QtMainThread> main_;  // made once the application exists
    velvane::testing::HostStateFixture hostState_;
    velvane::testing::RecordingHostCommands hostCommands_;
    std::unique_ptr<velvane::app::HostModel> hostModel_;  // goes before what it reads
    velvane::testing::DJPageFixtureControl* djFixture_ = nullptr;
    velvane::platform::ManualClock djClock_;
    velvane::testing::DJStateFixture djState_{&djClock_};
    velvane::testing::RecordingDJCommands djCommands_{&djState_};
    std::unique_ptr<velvane::app::DJPageModel> djModel_;  // goes before what it reads
};

QUICK_TEST_MAIN_WITH_SETUP(velvane_app_quick, Setup)

#include "quick_test_main.moc"
