// The VelvaneHost executable: the dark look, then the QML scenes on the Qt event loop.

#include "app/dark_look.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(VelvanePlugin)

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("VelvaneHost"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velvane Host"));
    velvane::app::applyDarkLook();

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Velvane/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;  // the QML errors are already on stderr
    return QGuiApplication::exec();
}
