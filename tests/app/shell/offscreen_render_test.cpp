// The offscreen renderer and the main scenes drawn by it: the main window and the Settings
// window are filled with the page background, an item's pixels land where they were drawn,
// and a broken view reports its QML error instead of an image.

#include "app/shell/dark_look.h"
#include "app/shell/helpers/fixture_models.h"
#include "ui/helpers/offscreen_render.h"
#include "panels/palette.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Runs as a Qt Test program with its own main, where the offscreen set-up comes before the
// application object. The cases share one QML engine, one set of fixture models and one temporary
// directory. Most of them render in this process through renderQmlType or renderQmlFile and read
// single pixels of the returned image; the last two start the render tool as a separate process
// and judge it by its exit code and the file it leaves. The macros here pull the statically linked
// QML plugins into the binary, so that the engine can resolve their modules.
Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

using namespace velvane::testing;
using velvane::panels::Palette;

namespace {

const QString kFixtures = QStringLiteral(VELVANE_FIXTURES_DIR);

// Points spread over the image: corners, edge middles, centre, and a few in between.
QList<QPoint> samplePoints(QSize size) {
    const int w = size.width() - 1;
    const int h = size.height() - 1;
    return {{0, 0}, {w, 0}, {0, h}, {w, h}, {w / 2, 0}, {w / 2, h}, {0, h / 2}, {w, h / 2},
            {w / 2, h / 2}, {w / 4, h / 4}, {3 * w / 4, h / 3}, {w / 3, 3 * h / 4}};
}

// Text for failure messages, as #AARRGGBB. fromRgba keeps the alpha, which the plain QColor(QRgb)
// constructor would drop.
QString describe(QRgb pixel) {
    return QColor::fromRgba(pixel).name(QColor::HexArgb);
}

}  // namespace

class OffscreenRenderTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first case, and a failed check here keeps the cases from
    // running.
    void initTestCase() {
        models_ = std::make_unique<FixtureModels>();
        // Lets the engine find modules whose files are compiled in as resources.
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QVERIFY(dir_.isValid());
    }

    void scenesAreFilledWithThePageBackground_data() {
        QTest::addColumn<QString>("type");
        // The size the scene is expected to choose by itself; it is never passed to the renderer.
        QTest::addColumn<QSize>("size");
        QTest::newRow("settings window") << QStringLiteral("SettingsWindow") << QSize(540, 420);
    }

    void scenesAreFilledWithThePageBackground() {
        QFETCH(QString, type);
        QFETCH(QSize, size);
        // An invalid size keeps the scene's own default size.
        const OffscreenImage rendered =
            renderQmlType(engine_, QStringLiteral("Velvane"), type, QSize(),
                          {{QStringLiteral("host"), QVariant::fromValue(static_cast<QObject*>(&models_->host))}});
        QVERIFY2(rendered.ok(), qPrintable(rendered.error));

        // Through a PNG on disk, as screenshot tests will read it.
        const QString path = dir_.filePath(type + QStringLiteral(".png"));
        // writePng answers with an error text, empty on success, so a failure prints its reason
        // here.
        QCOMPARE(writePng(rendered.image, path), QString());
        const QImage image(path);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), size);
        // Holds alpha as well as colour, so a pixel with the right colour but another opacity
        // fails.
        const QRgb background = Palette::background().rgba();
        // The corners and the edges' middles: the window's content fills the rest.
        for (const QPoint& p : samplePoints(image.size()).mid(0, 8)) {
            QVERIFY2(image.pixel(p) == background,
                     qPrintable(QStringLiteral("(%1,%2) is %3").arg(p.x()).arg(p.y()).arg(describe(image.pixel(p)))));
        }
    }

    // The main window: the role chooser's 520 x 472 below the menu bar, on the page background.
    void mainWindowShowsTheChooserBelowItsMenuBar() {
        const OffscreenImage rendered =
            renderQmlType(engine_, QStringLiteral("Velvane"), QStringLiteral("Main"), QSize(), models_->mainProperties());
        QVERIFY2(rendered.ok(), qPrintable(rendered.error));
        const QImage& image = rendered.image;
        QCOMPARE(image.width(), 520);
        QVERIFY2(image.height() > 472, "the menu bar adds to the chooser's height");
        // The menu bar's height is not assumed: whatever exceeds 472 is taken as the bar. An image
        // 500 high would put the chooser's first row at 28.
        const int top = image.height() - 472;
        const QRgb background = Palette::background().rgba();
        // The chooser's four corners, then two points 10 pixels or so in from the sides at half
        // its height (236 of 472).
        for (const QPoint& p : {QPoint(0, top), QPoint(519, top), QPoint(0, image.height() - 1),
                                QPoint(519, image.height() - 1), QPoint(10, top + 236), QPoint(510, top + 236)}) {
            QVERIFY2(image.pixel(p) == background,
                     qPrintable(QStringLiteral("(%1,%2) is %3").arg(p.x()).arg(p.y()).arg(describe(image.pixel(p)))));
        }
    }

    void givenSizeResizesTheWindow() {
        const OffscreenImage rendered = renderQmlFile(
            engine_, QUrl::fromLocalFile(kFixtures + QStringLiteral("/plain_window.qml")), QSize(700, 600));
        QVERIFY2(rendered.ok(), qPrintable(rendered.error));
        QCOMPARE(rendered.image.size(), QSize(700, 600));
        // The far corner is painted only if the window itself grew, not just the image around it.
        QCOMPARE(rendered.image.pixel(699, 599), Palette::background().rgba());
    }

    void itemPixelsLandWhereTheyWereDrawn() {
        const OffscreenImage rendered = renderQmlFile(
            engine_, QUrl::fromLocalFile(kFixtures + QStringLiteral("/two_halves.qml")), QSize());
        QVERIFY2(rendered.ok(), qPrintable(rendered.error));
        const QImage& image = rendered.image;
        QCOMPARE(image.size(), QSize(200, 100));
        // A green mark inside the left half: (10, 10) is red again, so the mark must end before
        // that point. The columns 99 and 100 then pin the border between red and blue to the exact
        // pixel.
        QCOMPARE(image.pixel(5, 5), qRgb(0, 255, 0));
        QCOMPARE(image.pixel(10, 10), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(99, 99), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(100, 0), qRgb(0, 0, 255));
        QCOMPARE(image.pixel(199, 99), qRgb(0, 0, 255));
    }

    void brokenViewReportsItsErrorAndNoImage() {
        const OffscreenImage fromFile = renderQmlFile(
            engine_, QUrl::fromLocalFile(kFixtures + QStringLiteral("/broken.qml")), QSize(10, 10));
        QVERIFY(!fromFile.ok());
        QVERIFY(fromFile.image.isNull());
        // The message has to name the missing type, so that a failure for some other reason does
        // not pass.
        QVERIFY2(fromFile.error.contains(QStringLiteral("NoSuchType")), qPrintable(fromFile.error));

        const OffscreenImage fromType = renderQmlType(engine_, QStringLiteral("Velvane"), QStringLiteral("NoSuchView"), QSize(10, 10));
        QVERIFY(!fromType.ok());
        QVERIFY2(fromType.error.contains(QStringLiteral("NoSuchView")), qPrintable(fromType.error));

        // A null image must also yield an error text rather than pass as written.
        QVERIFY(!writePng(QImage(), dir_.filePath(QStringLiteral("none.png"))).isEmpty());
    }

    void toolWritesThePngOfTheMainWindow() {
        const QString out = dir_.filePath(QStringLiteral("tool/main.png"));  // folder made by the tool
        QProcess tool;
        tool.start(QStringLiteral(VELVANE_RENDER_QML_TOOL),
                   {QStringLiteral("--type"), QStringLiteral("Velvane.Main"), QStringLiteral("--size"),
                    QStringLiteral("520x472"), QStringLiteral("--out"), out});
        // Also false when the tool could not be started, so the exit state is read only after a
        // real run.
        QVERIFY(tool.waitForFinished(60000));
        // The exit code means something only after a normal exit, hence both checks; the tool's
        // own error output becomes the message.
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                 tool.readAllStandardError().constData());
        const QImage image(out);
        // The chooser keeps its fixed size below the menu bar.
        QCOMPARE(image.width(), 520);
        QVERIFY(image.height() > 472);
        QCOMPARE(image.pixel(5, image.height() - 5), Palette::background().rgba());
    }

    void toolRejectsAWrongCommandLineAndABrokenView_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        const QString out = QStringLiteral("--out=") + dir_.filePath(QStringLiteral("x.png"));
        // Status 2 stands for a command line the tool refuses, status 1 for a view that was
        // accepted but failed to load.
        QTest::newRow("no view") << QStringList{out} << 2;
        QTest::newRow("both views") << QStringList{QStringLiteral("--type=Velvane.Main"), QStringLiteral("--file=a.qml"), out} << 2;
        QTest::newRow("no output") << QStringList{QStringLiteral("--type=Velvane.Main")} << 2;
        QTest::newRow("bad size") << QStringList{QStringLiteral("--type=Velvane.Main"), QStringLiteral("--size=wide"), out} << 2;
        QTest::newRow("type without module") << QStringList{QStringLiteral("--type=Main"), out} << 2;
        QTest::newRow("broken view") << QStringList{QStringLiteral("--file=") + kFixtures + QStringLiteral("/broken.qml"), out} << 1;
    }

    void toolRejectsAWrongCommandLineAndABrokenView() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QProcess tool;
        tool.start(QStringLiteral(VELVANE_RENDER_QML_TOOL), arguments);
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), status);
        // The rows share this path, so a file left behind by one row would fail the later ones
        // too.
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("x.png"))));
    }

private:
    std::unique_ptr<FixtureModels> models_;  // outlives what the engine made
    // Members are destroyed in reverse order, so the engine goes before models_. Declaring it
    // first would leave its objects pointing at dead models.
    QQmlEngine engine_;
    QTemporaryDir dir_;
};

int main(int argc, char* argv[]) {
    // Must precede the application object, since Qt chooses its platform plugin while constructing
    // it.
    prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    velvane::app::applyDarkLook();
    // Declared after app, so the engine and the models are gone before the application is.
    OffscreenRenderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "offscreen_render_test.moc"
