// Qt Quick Test runner for the panels' tst_*.qml files, with the static Velvane.Panels module
// built in and the software scene graph. The panels' clipboard is a recording fake, reached
// from the tests as `testClipboard` (text: the last copy; copies: how many).

#include "engine/text_clipboard.h"
#include "panels/clipboard.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

class RecordingClipboard : public QObject, public velvane::engine::TextClipboard {
    Q_OBJECT
    Q_PROPERTY(QString text MEMBER text_ NOTIFY changed)
    Q_PROPERTY(int copies MEMBER copies_ NOTIFY changed)

public:
    void setText(const std::string& text) override {
        text_ = QString::fromStdString(text);
        ++copies_;
        emit changed();
    }
    Q_INVOKABLE void reset() {
        text_.clear();
        copies_ = 0;
        emit changed();
    }

signals:
    void changed();

private:
    QString text_;
    int copies_ = 0;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        velvane::panels::PanelClipboard::install(&clipboard_);
        engine->rootContext()->setContextProperty(QStringLiteral("testClipboard"), &clipboard_);
    }

private:
    RecordingClipboard clipboard_;
};

QUICK_TEST_MAIN_WITH_SETUP(velvane_panels_quick, Setup)

#include "quick_test_main.moc"
