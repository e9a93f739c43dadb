// velvane_render_qml: renders one QML view offscreen and writes it as a PNG.
//
//   velvane_render_qml (--file VIEW.qml | --type URI.Type) [--size WIDTHxHEIGHT]
//                      [--import PATH]... --out IMAGE.png
//
// The Velvane module is built in, with the application's dark look. Exit status 0 when the
// PNG was written, 1 when the view failed to load or render, 2 for a wrong command line.

#include "app/shell/dark_look.h"
#include "app/shell/helpers/fixture_models.h"
#include "ui/helpers/offscreen_render.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// Turns one command line into one PNG. The arguments are checked first, and a wrong combination
// ends the run through fail() before a QML engine exists. The view then comes either from a file
// or from a type in a module, and both routes leave their result in the same OffscreenImage, whose
// error is checked before its image is written. The two plugin imports link the static modules in,
// so the engine can find their types under qrc:/.
Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

namespace {

bool parseSize(const QString& text, QSize& size) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return false;
    // Assigned before the check below, so size is changed even on a false return: "520x0" matches
    // the pattern but is rejected as empty.
    size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    return !size.isEmpty();
}

int fail(int status, const QString& message) {
    QTextStream(stderr) << "velvane_render_qml: " << message << '\n';
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Qt picks its platform plugin while the application object is constructed, so the offscreen
    // setup has to come first.
    velvane::testing::prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    velvane::app::applyDarkLook();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a QML view offscreen to a PNG."));
    parser.addHelpOption();
    const QCommandLineOption file(QStringLiteral("file"), QStringLiteral("QML file to render."),
                                  QStringLiteral("path"));
    const QCommandLineOption type(QStringLiteral("type"),
                                  QStringLiteral("Module type to render, as URI.Type."),
                                  QStringLiteral("type"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("View size; default: the view's own."),
                                  QStringLiteral("WIDTHxHEIGHT"));
    const QCommandLineOption import(QStringLiteral("import"),
                                    QStringLiteral("Extra QML import path."),
                                    QStringLiteral("path"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("PNG file to write."),
                                 QStringLiteral("path"));
    parser.addOptions({file, type, size, import, out});
    // Ends the process itself for --help or an unknown option.
    parser.process(app);

    // Equal flags mean that both options were given or neither was.
    if (parser.isSet(file) == parser.isSet(type)) return fail(2, QStringLiteral("give one of --file and --type"));
    if (!parser.isSet(out)) return fail(2, QStringLiteral("--out is required"));
    // Stays invalid without --size, which leaves the size to the view.
    QSize viewSize;
    if (parser.isSet(size) && !parseSize(parser.value(size), viewSize)) {
        return fail(2, QStringLiteral("--size must be WIDTHxHEIGHT, for example 520x472"));
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Each added path goes to the front of the engine's list, so these are searched before qrc:/,
    // the last one given first.
    for (const QString& path : parser.values(import)) engine.addImportPath(path);

    velvane::testing::OffscreenImage rendered;
    if (parser.isSet(file)) {
        // A relative path is resolved against the working directory, and text that could pass for
        // a web address is still taken as a local file.
        rendered = velvane::testing::renderQmlFile(
            engine, QUrl::fromUserInput(parser.value(file), QDir::currentPath(), QUrl::AssumeLocalFile),
            viewSize);
    } else {
        const QString qualified = parser.value(type);
        // The last dot splits module from type: "Velvane.Main" has it at 7, giving "Velvane" and
        // "Main". A missing, leading or trailing dot leaves one side empty and is refused.
        const auto dot = qualified.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0 || dot == qualified.size() - 1) {
            return fail(2, QStringLiteral("--type must be URI.Type, for example Velvane.Main"));
        }
        // The main window gets the fixture's models, as the application hands it its own.
        velvane::testing::FixtureModels models;
        const QString typeName = qualified.mid(dot + 1);
        // The properties hold plain pointers into models, which therefore has to outlive this
        // call.
        rendered = velvane::testing::renderQmlType(engine, qualified.left(dot), typeName, viewSize,
                                                   typeName == QLatin1String("Main") ? models.mainProperties()
                                                                                     : QVariantMap());
    }
    if (!rendered.ok()) return fail(1, rendered.error);
    if (const QString error = velvane::testing::writePng(rendered.image, parser.value(out)); !error.isEmpty()) {
        return fail(1, error);
    }
    return 0;
}
