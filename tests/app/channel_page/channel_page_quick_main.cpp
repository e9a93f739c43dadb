// Qt Quick Test runner for the host's channel page (tst_*.qml under channel_page_qml/), with the
// static Velvane modules, a host model that reads published state without an engine (handed to
// the scenes a test makes by the singleton `Models` of "VelvaneTest", never null), and the
// singleton `PageFixture` of "VelvaneTest" (channel_page_fixture.h). The page's resync pause
// runs on a virtual-time loop: its clock is the commands' host clock and its queue runs the
// page model's wake-ups when the test moves the clock.

#include "app/shell/app_controller.h"
#include "app/shell/dark_look.h"
#include "app/channel_page/helpers/channel_page_fixture.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

// The fixture's host model, handed to the scenes a test makes as their required property
// (singleton `Models` of "VelvaneTest", `Models.host`): never null while a test runs.
class TestModels : public QObject {
    Q_OBJECT
    Q_PROPERTY(velvane::app::HostModel* host MEMBER host CONSTANT)

public:
    velvane::app::HostModel* host = nullptr;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        velvane::app::applyDarkLook();
        app_ = new velvane::app::AppController(nullptr, this);
        velvane::app::AppController::install(app_);

        main_ = std::make_unique<velvane::app::QtMainThread>();
        commands_ = std::make_unique<velvane::testing::ChannelPageCommands>(hostState_, *main_, loop_.clock());
        hostModel_ = std::make_unique<velvane::app::HostModel>(*main_, hostState_, *commands_);
        hostModel_->channelPage()->setTimerQueue(timers_);
        auto* models = new TestModels;
        models->setParent(this);
        models->host = hostModel_.get();
        qmlRegisterSingletonInstance("VelvaneTest", 1, 0, "Models", models);
        fixture_ = new velvane::testing::ChannelPageFixtureControl(hostState_, *commands_, loop_, this);
        qmlRegisterSingletonInstance("VelvaneTest", 1, 0, "PageFixture", fixture_);
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

private:
    velvane::app::AppController* app_ = nullptr;
    velvane::testing::ChannelPageFixtureControl* fixture_ = nullptr;
    velvane::platform::VirtualTimeLoop loop_;
    velvane::platform::TaskQueue& timers_ = loop_.makeQueue("com.corvant.velvane.test.page-timers");
    std::unique_ptr<velvane::app::QtMainThread> main_;  // made once the application exists
    velvane::testing::HostStateFixture hostState_;
    std::unique_ptr<velvane::testing::ChannelPageCommands> commands_;
    std::unique_ptr<velvane::app::HostModel> hostModel_;  // goes before what it reads
};

QUICK_TEST_MAIN_WITH_SETUP(velvane_channel_page_quick, Setup)

#include "channel_page_quick_main.moc"
