// Qt Quick Test runner for the channel controls' tst_*.qml files (controls_qml/), with the
// static Velvane.Panels module, the software scene graph and the test host of
// helpers/controls_fixture.h as the singleton `Fixture` of "VelvaneControlsTest".

#include "app/shell/qt_main_thread.h"
#include "app/host_window/helpers/controls_fixture.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        main_ = std::make_unique<velvane::app::QtMainThread>();
        fixture_ = std::make_unique<velvane::testing::ControlsFixture>(
            *main_, QStringLiteral(VELVANE_TEST_ARTIFACTS_DIR "/screens"));
        qmlRegisterSingletonInstance("VelvaneControlsTest", 1, 0, "Fixture", fixture_.get());
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

private:
    std::unique_ptr<velvane::app::QtMainThread> main_;
    std::unique_ptr<velvane::testing::ControlsFixture> fixture_;  // goes before the main thread
};

QUICK_TEST_MAIN_WITH_SETUP(velvane_channel_controls_quick, Setup)

#include "controls_quick_main.moc"
