// The QR codes the join panel draws, read back by a real decoder (zbarimg, package zbar-tools):
// the panel is rendered offscreen, each code's white card is cut out of the picture and saved
// under test-artifacts/qr/, and the decoder must read exactly the text the code was made of.

#include "ui/helpers/offscreen_render.h"
#include "ui/helpers/panel_documents.h"
#include "panels/qr_code_image.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

using namespace velvane::testing;

namespace {

const QString kArtifacts = QStringLiteral(VELVANE_TEST_ARTIFACTS_DIR);
const QByteArray kStoreLink = "https://guests.example.test/velvane?ref=join&lang=en";

// One QR block: %1 its side, %2 its text (quoted for QML).
constexpr char kQrBlock[] = R"(
import QtQuick
import Velvane.Panels as P
Rectangle {
    width: block.width + 40
    height: block.height + 40
    color: P.Palette.panel
    P.QrBlock { id: block; x: 20; y: 20; side: %1; text: "%2"; caption: "Scan to join" }
})";

// The picture of an item (in scene pixels) as a PNG file.
QString cutOut(const OffscreenScene& scene, QQuickItem* item, const QString& name) {
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QString path = kArtifacts + QStringLiteral("/qr/") + name + QStringLiteral(".png");
    const QString error = writePng(scene.image.copy(rect.toAlignedRect()), path);
    return error.isEmpty() ? path : QString();
}

// What zbarimg reads in the picture, as raw bytes; a failure text when it reads nothing.
QByteArray decode(const QString& path, QString* failure) {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"),
                                           QStringLiteral("-Sbinary"), path});
    if (!zbar.waitForFinished(60000) || zbar.exitCode() != 0) {
        *failure = QStringLiteral("zbarimg read nothing in ") + path + QStringLiteral(": ") +
                   QString::fromUtf8(zbar.readAllStandardError());
        return {};
    }
    QByteArray text = zbar.readAllStandardOutput();
    if (text.endsWith('\n')) text.chop(1);
    return text;
}

}  // namespace

class QrDecodeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
            QFAIL("zbarimg is missing: install the package zbar-tools");
        }
        // The store QR shows the guest app's link as the engine reads it.
        qputenv("VELVANE_GUEST_DOWNLOAD_URL", kStoreLink);
        engine_.addImportPath(QStringLiteral("qrc:/"));
    }

    // The live panel at its real sizes: the store link (132) and the join text (148).
    void joinPanelCodesDecode() {
        const OffscreenScene scene = renderSceneDocument(
            engine_, joinPanelDocument(QStringLiteral("ABCDEF"), QStringLiteral("velvane://10.0.0.5:49152")), QSize());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QVERIFY(writePng(scene.image, kArtifacts + QStringLiteral("/qr/join-panel.png")).isEmpty());

        struct Block {
            const char* name;
            QByteArray text;
        };
        for (const Block& block : {Block{"storeQrBlock", kStoreLink}, Block{"joinQrBlock", "velvane://10.0.0.5:49152"}}) {
            QQuickItem* frame = findNamedItem(findNamedItem(scene.item, QLatin1String(block.name)), QStringLiteral("qrFrame"));
            QVERIFY2(frame, block.name);
            const QString path = cutOut(scene, frame, QLatin1String(block.name));
            QVERIFY(!path.isEmpty());
            QString failure;
            const QByteArray read = decode(path, &failure);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(read, block.text);
        }
    }

    // Long and non-ASCII texts come back byte for byte.
    void textsDecodeExactly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");
        QString long300;
        for (int i = 0; long300.size() < 300; ++i) long300 += QStringLiteral("velvane-%1/").arg(i);
        long300.truncate(300);
        QTest::newRow("300 characters") << long300 << 480;
        QTest::newRow("non-ASCII") << QStringLiteral("Tonight\u2019s party \u2014 Caf\u00E9 \u6771\u4EAC \U0001F3A7") << 240;
        QTest::newRow("join text at 148") << QStringLiteral("velvane://192.168.178.23:65535") << 148;
    }

    void textsDecodeExactly() {
        QFETCH(QString, text);
        QFETCH(int, side);
        QString quoted = text;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        const QString document = QString::fromUtf8(kQrBlock).arg(side).arg(quoted);
        const OffscreenScene scene = renderSceneDocument(engine_, document, QSize());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QQuickItem* code = findNamedItem(scene.item, QStringLiteral("qrCode"));
        QVERIFY(code && code->property("available").toBool());
        const QString path = cutOut(scene, findNamedItem(scene.item, QStringLiteral("qrFrame")),
                                    QStringLiteral("text-") + QString::number(text.size()));
        QString failure;
        const QByteArray read = decode(path, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(read, text.toUtf8());
    }

    // Drawing the same text again, at the same or another size, encodes nothing new.
    void redrawingDoesNotEncodeAgain() {
        const QString text = QStringLiteral("velvane://10.0.0.77:40000");
        const QImage first = velvane::panels::qrImage(text, 148);
        const std::uint64_t encodes = velvane::panels::qrEncodeCount();
        QCOMPARE(velvane::panels::qrImage(text, 148), first);
        QCOMPARE(velvane::panels::qrImage(text, 132).size(), QSize(132, 132));
        QCOMPARE(velvane::panels::qrEncodeCount(), encodes);
    }

private:
    QQmlEngine engine_;
};

int main(int argc, char** argv) {
    prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    QrDecodeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qr_decode_test.moc"
