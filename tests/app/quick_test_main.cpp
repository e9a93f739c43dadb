// Qt Quick Test runner for the tst_*.qml files next to it, with the static Velvane module
// and the application's dark look. qmltestrunner cannot load a static module's C++ types.

#include "app/dark_look.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(VelvanePlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        velvane::app::applyDarkLook();
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(velvane_app_quick, Setup)

#include "quick_test_main.moc"
