// The DJ page's named screens drawn offscreen over the DJ model's fixtures: each is saved as a
// PNG in the build's test-artifacts folder (screens/<name>.png), probed at the pixels that
// carry its look, and walked for accessibility.

#include "app/shell/app_controller.h"
#include "platform/helpers/hang_bound.h"
#include "app/dj_page/helpers/dj_page_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/helpers/scene_probes.h"
#include "app/shell/qt_main_thread.h"
#include "app/dj_page/dj_page_model.h"
#include "panels/palette.h"
#include "panels/readable_ink.h"
#include "ui/helpers/accessibility_walker.h"
#include "ui/helpers/offscreen_render.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

// Static QML plugins need a reference from the program. Without these lines the linker can drop
// them, and importing the modules then fails at run time rather than at build time.
Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

using namespace velvane::testing;
using velvane::dj::DJEngineState;
using velvane::panels::Palette;

namespace {

const QString kArtifacts = QStringLiteral(VELVANE_TEST_ARTIFACTS_DIR);
// The bubbles' fixed clock: every bubble's age is measured from here.
const velvane::platform::WallTime kScreenClock{std::chrono::seconds(1'800'000'000)};

// Builds the one-element document that each screen renders. The page gets the same instant the
// fixtures receive, so a bubble has the same age, and thus the same look, on every run.
QString pageDocument() {
    const double nowMs = std::chrono::duration<double, std::milli>(kScreenClock.time_since_epoch()).count();
    return QStringLiteral(R"(
        import QtQuick
        import Velvane as V
        V.DJPage { fixedNowMs: %1 })")
        .arg(nowMs, 0, 'f', 0);
}

}  // namespace

// Each screen goes through the same steps: show() publishes a state to the shared model, render()
// draws the page over that model and saves it, and the probes then read the image and the live
// items. The model and the QML engine serve all the screens, so each test has to call show()
// before it renders.
class DJPageScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Switched on before any scene is built, since an offscreen run has no assistive client
        // that would do it.
        QAccessible::setActive(true);
        main_ = std::make_unique<velvane::app::QtMainThread>();
        djModel_ = std::make_unique<velvane::app::DJPageModel>(*main_, djState_, djCommands_);
        app_ = std::make_unique<velvane::app::AppController>(nullptr);
        // Installed before the first document loads. app_ keeps the ownership, so it has to
        // outlive the scenes.
        velvane::app::AppController::install(app_.get());
        // Lets the engine find the modules that are embedded as resources.
        engine_.addImportPath(QStringLiteral("qrc:/"));
    }

    // Releases the model while the application, the main-thread queue and the fixtures still
    // exist.
    void cleanupTestCase() { djModel_.reset(); }

    void djJoin() {
        show(fillDJJoin);
        const OffscreenScene scene = render(QStringLiteral("dj-join"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        // A point near the corner, clear of the page's content, which gives the background colour.
        QCOMPARE(hex(scene.image.pixel(4, 4)), QStringLiteral("#111111"));
        QVERIFY(shown(scene, QStringLiteral("djLookingForParty")));
        QVERIFY(!shown(scene, QStringLiteral("djRefusalStatus")));
        QVERIFY(shown(scene, QStringLiteral("networkSubnetWarning")));
        QCOMPARE(textOf(scene, QStringLiteral("networkSubnetWarning")),
                 QStringLiteral("Different network than the host \u2014 join the same Wi-Fi."));
        // Glyph edges blend into the background, so the probe accepts colours within a tolerance
        // and asks only that some pixels match.
        QVERIFY2(pixelsLike(scene, QStringLiteral("djJoinTitle"), Qt::white, 30) > 0, "the title is white");
        checkNamedAmong(scene, {QStringLiteral("Back"), QStringLiteral("Your DJ name")});
    }

    void djJoinDenied() {
        // The fixture fills the state first and the error is added afterwards, so the fill cannot
        // overwrite it.
        show([](DJEngineState& s, velvane::platform::WallTime now) {
            fillDJDenied(s, now);
            s.lastError = "Could not reach the host";
        });
        const OffscreenScene scene = render(QStringLiteral("dj-join-denied"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(textOf(scene, QStringLiteral("djRefusalStatus")), QStringLiteral("The host didn\u2019t approve"));
        QVERIFY2(pixelsLike(scene, QStringLiteral("djRefusalStatus"), Palette::yellow(), 40) > 0,
                 "the refusal is drawn in yellow");
        // The error in the system red the host window uses, not the red channel's colour.
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("djLastError"), Palette::systemRed(), 20) > 20,
                 "the error is drawn in the system red");
        // The same region and tolerance as the check above, so the two reds cannot be mistaken for
        // each other.
        QCOMPARE(pixelsLikeIn(scene, QStringLiteral("djLastError"), Palette::channelRed(), 20), 0);
        QVERIFY(!shown(scene, QStringLiteral("djLookingForParty")));
        // The characters around the party names are Unicode isolates. They keep a name's text
        // direction from affecting the words beside it, and they are part of the accessible name
        // too.
        checkNamedAmong(scene,
                   {QStringLiteral("Back"), QStringLiteral("Your DJ name"),
                    QStringLiteral("Request \u2068Roof Party\u2069"), QStringLiteral("Request \u2068Studio B\u2069")});
    }

    void djBoothWaiting() {
        show(fillDJWaiting);
        const OffscreenScene scene = render(QStringLiteral("dj-booth-waiting"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(hex(scene.image.pixel(4, 4)), QStringLiteral("#111111"));
        QCOMPARE(textOf(scene, QStringLiteral("djChannelLabel")), QStringLiteral("WAITING"));
        // Without a channel there is nothing to change, so the menu button is hidden while
        // waiting.
        QVERIFY(!shown(scene, QStringLiteral("djChannelMenuButton")));
        QCOMPARE(textOf(scene, QStringLiteral("djPauseButton")), QStringLiteral("Pause send"));
        QCOMPARE(textOf(scene, QStringLiteral("djPartyTitle")), QStringLiteral("\u2068Roof Party\u2069"));
        QVERIFY(shown(scene, QStringLiteral("waitingForListeners")));
        // The resync button is absent while the page still waits for listeners.
        QVERIFY(!shown(scene, QStringLiteral("resyncEveryone")));
        checkNamedAmong(scene, {QStringLiteral("Pause send"), QStringLiteral("Hand back channel")});
    }

    void djBoothGreen() {
        show(fillDJLiveGreen);
        const OffscreenScene scene = render(QStringLiteral("dj-booth-green"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        // The corner takes the channel's own colour, because the page is live and not paused.
        QCOMPARE(hex(scene.image.pixel(4, 4)), hex(Palette::channelGreen().rgb()));
        QCOMPARE(textOf(scene, QStringLiteral("djChannelLabel")), QStringLiteral("GREEN"));
        QVERIFY2(pixelsLike(scene, QStringLiteral("djChannelLabel"), Palette::greenInk(), 30) > 0,
                 "the label is drawn in dark green");
        QVERIFY(shown(scene, QStringLiteral("djLinkPill")));
        QCOMPARE(textOf(scene, QStringLiteral("djLinkText")), QStringLiteral("12 ms \u00B7 0.2% loss"));
        QVERIFY(shown(scene, QStringLiteral("djReactions")));
        QVERIFY(shown(scene, QStringLiteral("djChannelMenuButton")));
        QVERIFY(shown(scene, QStringLiteral("djSyncToolsButton")));
        QVERIFY(!shown(scene, QStringLiteral("syncToolsBadge")));  // connected, 0.2 % loss
        // A card's object name ends in the guest's id, which is how a test finds one listener
        // among several.
        QVERIFY(shown(scene, QStringLiteral("listenerCard_44000000-0000-0000-0000-000000000000")));
        QVERIFY(shown(scene, QStringLiteral("resyncEveryone")));
        // The listeners on a card of their own: black at 0.12 over the green page.
        const QColor card = QColor::fromRgb(edgeOf(scene, QStringLiteral("djListenerSection")));
        const QColor page = Palette::channelGreen();
        // Black at 0.12 leaves 0.88 of each component: 200 would become 176. The margin of 3
        // allows for rounding.
        QVERIFY2(std::abs(card.red() - int(page.red() * 0.88)) <= 3 && std::abs(card.green() - int(page.green() * 0.88)) <= 3 &&
                     std::abs(card.blue() - int(page.blue() * 0.88)) <= 3,
                 qPrintable(card.name()));
        QVERIFY(shown(scene, QStringLiteral("request_id:11")));
        // The gain figure's digits are of equal width: dragging from +1.1 to +8.8 dB does not
        // move the figure.
        auto* gain = findNamedItem(scene.item, QStringLiteral("djGainLabel"));
        // Stops the test here if the label is missing; the lines below would use a null pointer.
        QVERIFY(gain);
        // The page's own text has to be read first, because the width checks replace it. The image
        // was drawn earlier and is not affected.
        QCOMPARE(gain->property("text").toString(), QStringLiteral("+2.5 dB"));
        const auto widthOf = [&](const QString& text) {
            gain->setProperty("text", text);
            return gain->property("contentWidth").toReal();
        };
        QCOMPARE(widthOf(QStringLiteral("+1.1 dB")), widthOf(QStringLiteral("+8.8 dB")));
        QCOMPARE(widthOf(QStringLiteral("-11.1 dB")), widthOf(QStringLiteral("-10.0 dB")));
        // Every reaction's emoji in colour on the green page: the four tiles (the heart and the
        // tears of joy, which the text fonts draw as plain glyphs, among them) and the channels'
        // four lines, whose emoji are drawn apart from their counts.
        const auto tiles = namedItems(scene.item, QStringLiteral("djReactionTileEmoji"));
        const auto lines = namedItems(scene.item, QStringLiteral("djReactionLineEmoji"));
        // The counts are checked before the loop, since a loop over an empty list would pass
        // without testing an emoji.
        QCOMPARE(tiles.size(), 4);
        QCOMPARE(lines.size(), 4);
        for (QQuickItem* emoji : tiles + lines) {
            // Looks for pixels that belong to neither the green page nor a plain glyph. More than
            // 20 are needed, so a few stray edge pixels are not enough.
            QVERIFY2(ownColourPixelsIn(scene, emoji, Palette::channelGreen()) > 20,
                     qPrintable(emoji->property("text").toString()));
        }
        checkNamedAmong(scene, {QStringLiteral("Sync & connection tools"), QStringLiteral("Now playing"),
                           QStringLiteral("Gain"), QStringLiteral("Resync everyone"), QStringLiteral("Pause send"),
                           QStringLiteral("Request a different channel"), QStringLiteral("Hand back channel")});
    }

    // On the live green page the capture alert and the banner's text keep their hues at a
    // readable lightness (the system orange and red give 1.21:1 and 2.01:1 there).
    void djBoothAlertsReadable() {
        // Adds the three alerts on top of the ordinary live state, so they are tested against the
        // green page where contrast is hardest.
        show([](DJEngineState& s, velvane::platform::WallTime now) {
            fillDJLiveGreen(s, now);
            s.permissionMissing = true;
            s.recordingAdvice = "No sound server is running.";
            s.captureAlert = "Capture stalled; restarting";
        });
        const OffscreenScene scene = render(QStringLiteral("dj-booth-green-alerts"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        using namespace velvane::panels;
        const Rgb page = pageFillColour(PageFill::green);
        // The palette's components are fractions from 0 to 1, which is what fromRgbF takes.
        const auto colour = [](const Rgb& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); };
        // The expected colours are computed for this page fill instead of being written out, so
        // they follow a change of the green or of the system colours.
        const QColor alert = colour(readableOn(kSystemOrange, page));
        const QColor error = colour(readableOn(kSystemRed, page));
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("djCaptureAlert"), alert, 4) > 20, qPrintable(alert.name()));
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("captureBannerText"), error, 4) > 20, qPrintable(error.name()));
    }

    void djBoothPaused() {
        show(fillDJPaused);
        const OffscreenScene scene = render(QStringLiteral("dj-booth-paused"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(hex(scene.image.pixel(4, 4)), QStringLiteral("#262833"));
        // The same button as in the waiting state, now with the opposite action.
        QCOMPARE(textOf(scene, QStringLiteral("djPauseButton")), QStringLiteral("Resume send"));
        QVERIFY2(pixelsLike(scene, QStringLiteral("djChannelLabel"), Palette::mutedText(), 30) > 0,
                 "the label is drawn grey-blue");
        // No particular names are required here, but the controls are still walked for missing
        // roles and names.
        checkNamedAmong(scene, {});
    }

    void djHandBack() {
        // The dialog opens from the state alone, without a simulated click.
        show([](DJEngineState& s, velvane::platform::WallTime now) {
            fillDJLiveGreen(s, now);
            s.confirmLeave = true;
        });
        OffscreenScene scene = render(QStringLiteral("dj-hand-back"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QQuickItem* dialog = nullptr;
        // The search starts at the window's content item because a popup is not part of the page's
        // own item tree. The lookup is repeated on each try, as the dialog may not exist yet on
        // the first.
        QTRY_VERIFY_WITH_TIMEOUT(
            (dialog = findNamedItem(scene.window->contentItem(), QStringLiteral("djHandBackMessage"))) &&
                dialog->isVisible(),
            velvane::testing::kHangBoundMs);
        // Drawn once the dialog has faded in.
        const auto shownOpacity = [](QQuickItem* item) {
            // An item's own opacity says nothing about its parents. A title at 1.0 inside a dialog
            // at 0.5 is drawn at 0.5, so the values are multiplied up to the root.
            double opacity = 1;
            for (; item; item = item->parentItem()) opacity *= item->opacity();
            return opacity;
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            shownOpacity(findNamedItem(scene.window->contentItem(), QStringLiteral("djHandBackTitle"))) == 1.0,
            velvane::testing::kHangBoundMs);
        // Draws again to the same file, because the picture saved by render() may show the dialog
        // half faded in.
        regrab(scene, screenPath(kArtifacts, QStringLiteral("dj-hand-back")));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QQuickItem* stay = findNamedItem(scene.window->contentItem(), QStringLiteral("djHandBackStay"));
        QVERIFY(stay && stay->isVisible());
        // Starts from the button's parent, so that the controls beside it in the dialog are walked
        // as well.
        const AccessibilityReport report = walkAccessibility(stay->parentItem());
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(QLatin1Char('\n'))));
        QCOMPARE(dialog->property("text").toString(),
                 QStringLiteral("Guests on this channel go idle until the host starts it again. You can request "
                                "another channel later."));
    }

private:
    using Fill = std::function<void(DJEngineState&, velvane::platform::WallTime)>;

    // Publishes the state with the fixed clock, then delivers posted events and runs the event
    // loop once, so that the model's queued updates arrive before anything is drawn.
    void show(const Fill& fill) {
        djState_.publishAll([&](DJEngineState& s) { fill(s, kScreenClock); });
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    OffscreenScene render(const QString& name) {
        // The page reads the model under the name "dj". Only a pointer is passed, so djModel_
        // stays the owner and must live as long as the scene.
        OffscreenScene scene = renderSavedDocument(engine_, pageDocument(), screenPath(kArtifacts, name), QSize(720, 1600),
                                                   {{QStringLiteral("dj"), QVariant::fromValue(djModel_.get())}});
        // Popups (the hand-back dialog) open on the next turns: draw again after them.
        if (scene.ok()) regrab(scene, screenPath(kArtifacts, name));
        return scene;
    }

    // No control without a role and a name, and at least the `expected` names among them.
    std::unique_ptr<velvane::app::QtMainThread> main_;
    DJStateFixture djState_;
    // Points at the state above it and therefore has to be declared after it.
    RecordingDJCommands djCommands_{&djState_};
    std::unique_ptr<velvane::app::DJPageModel> djModel_;
    std::unique_ptr<velvane::app::AppController> app_;
    // Declared last and so destroyed first, before the controller that its QML objects may use.
    QQmlEngine engine_;
};

int main(int argc, char** argv) {
    // Comes before the application object, which picks its platform and graphics settings when it
    // is constructed.
    prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    // Built after the application, because it holds a QML engine, and destroyed before it.
    DJPageScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dj_page_screens_test.moc"
