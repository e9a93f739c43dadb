// The host's channel page drawn offscreen in its named states: each saved as a PNG under the
// build's test-artifacts/screens/, probed at the pixels that carry its look, and walked for
// accessibility (every control has a role and a name).

#include "app/shell/app_controller.h"
#include "app/channel_page/helpers/channel_page_fixture.h"
#include "app/helpers/focus_ring_probe.h"
#include "app/helpers/scene_probes.h"
#include "app/helpers/scripted_controls_port.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "panels/layout_metrics.h"
#include "panels/palette.h"
#include "panels/readable_ink.h"
#include "ui/helpers/accessibility_walker.h"
#include "ui/helpers/offscreen_render.h"

#include <QAccessible>
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdlib>
#include <memory>

// The QML modules are linked in statically, so each plugin has to be named here for the linker to
// keep it and for the page document's import of Velvane to resolve.
Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

using namespace velvane::testing;
using velvane::engine::HostPublishedState;
using velvane::engine::StateGroup;
using velvane::panels::Palette;

namespace {

const QString kArtifacts = QStringLiteral(VELVANE_TEST_ARTIFACTS_DIR);

// The page at a fixed clock, the size the host window gives it; its host model is given as the
// page's required property.
QString pageDocument(int height = 820) {
    // The width here and the height filled in for %1 have to match the QSize given to the
    // renderer, because the tests probe pixels at fixed places, such as 10 above the bottom edge.
    return QStringLiteral(R"(
        import QtQuick
        import Velvane as V
        V.ChannelPage {
            width: 720
            height: %1
            fixedNowMs: 1800000000000
            reduceMotion: true
        })").arg(height);
}

QColor qcolour(const velvane::panels::Rgb& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

}  // namespace

// Qt Test runs the private slots in the order they are declared, after initTestCase, and calls a
// slot ending in _data first to get the rows for the test of that name. The tests share one
// published state, one host model and one QML engine, so each begins by publishing the state it
// needs and then makes a scene of its own.
class ChannelPageScreensTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. The order follows the references: the commands take the state
    // and the main thread, and the host model takes all three, so it comes after them. The
    // controller is installed before a page is loaded. Accessibility is switched on by hand, as no
    // screen reader is there to do it.
    void initTestCase() {
        QAccessible::setActive(true);
        main_ = std::make_unique<velvane::app::QtMainThread>();
        commands_ = std::make_unique<ChannelPageCommands>(hostState_, *main_, clock_);
        hostModel_ = std::make_unique<velvane::app::HostModel>(*main_, hostState_, *commands_);
        hostModel_->setChannelControls(&controls_);
        app_ = std::make_unique<velvane::app::AppController>(nullptr);
        velvane::app::AppController::install(app_.get());
        engine_.addImportPath(QStringLiteral("qrc:/"));
    }

    // The base case: RED is live and is also the channel being monitored, so the monitor button
    // offers to stop and listenDot0 shows.
    void channelRedLive() {
        publish([](HostPublishedState& s) { fillChannelPage(s, velvane::protocol::VelvaneChannel::red); });
        const OffscreenScene scene = render(QStringLiteral("channel-red-live"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(scene.image.size(), QSize(720, 820));
        QCOMPARE(hex(scene.image.pixel(6, 810)), hex(Palette::channelRed().rgb()));
        // Pixels within 30 of white count, which lets in some of the softened glyph edges; more
        // than 200 of them show that the name is really drawn in that ink.
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("channelName"), Qt::white, 30) > 200, "RED in white");
        QCOMPARE(textOf(scene, "channelName"), QStringLiteral("RED"));
        // Mute and solo: the header buttons' side, on black at 0.18 over the page while off.
        for (const char* name : {"channelMuteButton", "channelSoloButton"}) {
            auto* button = findNamedItem(scene.item, QString::fromLatin1(name));
            QVERIFY(button);
            QCOMPARE(button->width(), qreal(velvane::panels::layout::headerButtonSide));
            QCOMPARE(button->height(), qreal(velvane::panels::layout::headerButtonSide));
            const QColor red = Palette::channelRed();
            // Black at 0.18 leaves 0.82 of each component, so a component of 200 would come out as
            // 164. The three differences may add up to 6, which leaves room for rounding in the
            // blending.
            const QColor expected(qRound(red.red() * 0.82), qRound(red.green() * 0.82), qRound(red.blue() * 0.82));
            // The point is given in the button's own coordinates and mapped to the scene. It can
            // index the image directly because the size check above showed one pixel per unit.
            const QColor fill = QColor::fromRgb(scene.image.pixel(button->mapToScene(QPointF(6, 16)).toPoint()));
            QVERIFY2(std::abs(fill.red() - expected.red()) + std::abs(fill.green() - expected.green()) +
                             std::abs(fill.blue() - expected.blue()) <= 6,
                     qPrintable(QString::fromLatin1(name) + QLatin1Char(' ') + fill.name()));
        }
        QCOMPARE(textOf(scene, "channelPartyTitle"), QStringLiteral("Friday night"));
        QCOMPARE(textOf(scene, "nowPlayingText"), QStringLiteral("Side A"));
        // With no DJ and the channel not off, the status line falls through to the source's title,
        // which is separate from the now-playing text above.
        QCOMPARE(textOf(scene, "channelStatusLine"), QStringLiteral("Night Drive"));
        QVERIFY(shown(scene, "channelDelayLine"));
        QVERIFY(shown(scene, "listenDot0"));
        QVERIFY(!shown(scene, "waitingForListeners"));
        QVERIFY(shown(scene, "channelStartButton"));
        QVERIFY(!shown(scene, "channelDJLane"));
        QVERIFY(!shown(scene, "crowdQueueBox"));
        // Three listeners; the blank name shows the id's first six digits.
        auto* grid = findNamedItem(scene.item, QStringLiteral("channelListeners"));
        QVERIFY(grid);
        QCOMPARE(grid->property("guestCount").toInt(), 3);
        checkNamedAmong(
            scene, {QStringLiteral("Party overview"), QStringLiteral("Stop monitoring RED"),
                    QStringLiteral("3 on RED, current channel, listening in headphones"), QStringLiteral("Now playing"),
                    QStringLiteral("Resync everyone"), QStringLiteral("Accepting requests")});
    }

    // The monitor stays on RED while the page shows GREEN. That is why the monitor dot is expected
    // and the button's name speaks of both channels.
    void channelGreenLive() {
        publish([](HostPublishedState& s) { fillChannelPage(s, velvane::protocol::VelvaneChannel::green); });
        const OffscreenScene scene = render(QStringLiteral("channel-green-live"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(hex(scene.image.pixel(6, 810)), hex(Palette::channelGreen().rgb()));
        // Pins the ink to its value first: the next check takes its colour from the palette and
        // would follow along if the palette changed.
        QCOMPARE(hex(Palette::greenInk().rgb()), QStringLiteral("#04210F"));
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("channelName"), Palette::greenInk(), 30) > 200,
                 "GREEN in the green ink");
        QCOMPARE(textOf(scene, "channelStatusLine"), QStringLiteral("Sync Check"));
        QVERIFY(shown(scene, "syncCheckLine"));
        QCOMPARE(textOf(scene, "syncCheckLine"), QStringLiteral("Click \u00B7 4/4 at 60 BPM"));
        QVERIFY(shown(scene, "monitorDot"));
        checkNamedAmong(scene, {QStringLiteral("Party overview"), QStringLiteral("Monitoring RED, monitor GREEN"),
                                   QStringLiteral("Now playing"), QStringLiteral("Resync everyone"),
                                   QStringLiteral("Accepting requests")});
    }

    // An off channel loses its own colour: the fill is slate and the name is in muted text instead
    // of blue. Resync everyone is hidden as well, so it is missing from the names expected below.
    void channelBlueOff() {
        publish([](HostPublishedState& s) { fillChannelPage(s, velvane::protocol::VelvaneChannel::blue); });
        const OffscreenScene scene = render(QStringLiteral("channel-blue-off"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(hex(scene.image.pixel(6, 810)), hex(Palette::slate().rgb()));
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("channelName"), Palette::mutedText(), 30) > 200,
                 "BLUE in the muted text");
        QCOMPARE(textOf(scene, "channelStatusLine"), QStringLiteral("Off"));
        QVERIFY(shown(scene, "waitingForListeners"));
        QVERIFY(!shown(scene, "resyncEveryone"));
        checkNamedAmong(scene, {QStringLiteral("Party overview"), QStringLiteral("Monitoring RED, monitor BLUE"),
                                   QStringLiteral("Now playing"), QStringLiteral("Accepting requests")});
    }

    // No sound server: the banner says so once; the click player's error that repeats it is
    // left out, and another error still shows under it.
    void channelBlueBanner() {
        const std::string advice = "No sound server is running (Connection refused). Start PulseAudio, or PipeWire "
                                   "with its PulseAudio service (pipewire-pulse), then try again.";
        publish([&](HostPublishedState& s) {
            fillChannelPage(s, velvane::protocol::VelvaneChannel::blue);
            s.channels.permissionMissing = true;
            s.channels.recordingAdvice = advice;
            // The prefix makes the error differ from the advice, so the page cannot find the
            // repeat by comparing the two strings for equality.
            s.status.lastError = "Audio: " + advice;
        });
        OffscreenScene scene = render(QStringLiteral("channel-blue-banner"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QVERIFY(shown(scene, "captureBannerText"));
        QVERIFY(textOf(scene, "captureBannerText").startsWith(QString::fromStdString(advice)));
        QVERIFY2(!shown(scene, "channelLastError"), "the sentence shows once");
        publish([&](HostPublishedState& s) {
            fillChannelPage(s, velvane::protocol::VelvaneChannel::blue);
            s.channels.permissionMissing = true;
            s.channels.recordingAdvice = advice;
            s.status.lastError = "BLUE has no source.";
            s.status.captureAlert = "Capture stalled; restarting";
        });
        // The same scene is grabbed again rather than loaded anew, so this also shows that a page
        // already open follows newly published state.
        regrab(scene, QStringLiteral("channel-blue-banner-other-error"));
        QCOMPARE(textOf(scene, "channelLastError"), QStringLiteral("BLUE has no source."));
        // The alert in the system orange, as on the dashboard; the error in the system red made
        // a little lighter, which reads on the slate (the plain red gives 4.3:1).
        QCOMPARE(textOf(scene, "channelCaptureAlert"), QStringLiteral("Capture stalled; restarting"));
        // (CSS "orange" is 16 away from the system orange: the glyphs' solid pixels tell them apart.)
        QVERIFY(pixelsLikeIn(scene, QStringLiteral("channelCaptureAlert"), Palette::systemOrange(), 4) > 20);
        QCOMPARE(pixelsLikeIn(scene, QStringLiteral("channelCaptureAlert"), QColor(255, 165, 0), 4), 0);
        // The expected red is worked out from the slate fill. The zero count of the plain system
        // red below then shows that the adjusted colour replaced it.
        const QColor slateError =
            qcolour(velvane::panels::readableOn(velvane::panels::kSystemRed, velvane::panels::pageFillColour(
                                                                                  velvane::panels::PageFill::slate)));
        QVERIFY(pixelsLikeIn(scene, QStringLiteral("channelLastError"), slateError, 4) > 20);
        QCOMPARE(pixelsLikeIn(scene, QStringLiteral("channelLastError"), Palette::systemRed(), 2), 0);
    }

    // The banner's text, the capture alert and the last error on every fill of the page: the
    // system red and orange where they read, else their own hues at a readable lightness
    // (4.5:1); on the live red page the plain system colours gave 1.07:1 and 1.77:1.
    void channelAlertsReadable_data() {
        // The enums travel through the table as ints and are cast back in the test.
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<int>("fill");
        QTest::newRow("red") << 0 << true << int(velvane::panels::PageFill::red);
        QTest::newRow("green") << 1 << true << int(velvane::panels::PageFill::green);
        QTest::newRow("blue") << 2 << true << int(velvane::panels::PageFill::blue);
        // The test gives this row a file as its source too, so it is the lack of streaming alone
        // that turns the page slate.
        QTest::newRow("blue off") << 2 << false << int(velvane::panels::PageFill::slate);
    }

    void channelAlertsReadable() {
        QFETCH(int, channel);
        QFETCH(bool, streaming);
        QFETCH(int, fill);
        publish([&](HostPublishedState& s) {
            const auto shown = static_cast<velvane::protocol::VelvaneChannel>(channel);
            // Comes before the lines below, which change parts of what it fills in. The channel
            // number serves both as the enum value and as the index into the channels: 0 red, 1
            // green, 2 blue.
            fillChannelPage(s, shown);
            s.channels.channels[channel].source = velvane::protocol::VelvaneAudioSource::chosenFile();
            s.channels.channels[channel].isStreaming = streaming;
            s.channels.permissionMissing = true;
            s.channels.recordingAdvice = "No sound server is running.";
            s.status.captureAlert = "Capture stalled; restarting";
            s.status.lastError = "The chosen file cannot be read.";
        });
        // The row's tag goes into the file name so that the rows do not overwrite each other's
        // picture; a blank becomes a hyphen, as in channel-alerts-blue-off.
        const QString name = QStringLiteral("channel-alerts-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        const OffscreenScene scene = renderSavedDocument(engine_, pageDocument(1400), screenPath(kArtifacts, name),
                                                         QSize(720, 1400),
                                                         {{QStringLiteral("host"), QVariant::fromValue(hostModel_.get())}});
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        const velvane::panels::Rgb page = velvane::panels::pageFillColour(static_cast<velvane::panels::PageFill>(fill));
        QCOMPARE(hex(scene.image.pixel(6, 1390)), hex(qcolour(page).rgb()));
        const velvane::panels::Rgb alert = velvane::panels::readableOn(velvane::panels::kSystemOrange, page);
        const velvane::panels::Rgb error = velvane::panels::readableOn(velvane::panels::kSystemRed, page);
        // Checks the colours themselves before looking at pixels: the expected values come from
        // readableOn, so a match on screen alone would not prove that they can be read.
        QVERIFY(velvane::panels::contrastRatio(alert, page) >= velvane::panels::kReadableContrast);
        QVERIFY(velvane::panels::contrastRatio(error, page) >= velvane::panels::kReadableContrast);
        QCOMPARE(textOf(scene, "channelCaptureAlert"), QStringLiteral("Capture stalled; restarting"));
        QCOMPARE(textOf(scene, "channelLastError"), QStringLiteral("The chosen file cannot be read."));
        QVERIFY(shown(scene, "captureBannerText"));
        // A tolerance of 4 counts little but the solid parts of the glyphs, since their blended
        // edges fall outside it, so the threshold is a low 20.
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("channelCaptureAlert"), qcolour(alert), 4) > 20,
                 qPrintable(qcolour(alert).name()));
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("channelLastError"), qcolour(error), 4) > 20,
                 qPrintable(qcolour(error).name()));
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("captureBannerText"), qcolour(error), 4) > 20,
                 qPrintable(qcolour(error).name()));
    }

    // Every focus stop of the page shows a ring that stands out on the page's colour, the
    // dimmed "Resync everyone" included, each listener on the shown channel.
    void channelFocusRings_data() {
        QTest::addColumn<int>("channel");
        QTest::newRow("red") << 0;
        QTest::newRow("green") << 1;
        QTest::newRow("blue") << 2;
    }

    void channelFocusRings() {
        QFETCH(int, channel);
        publish([&](HostPublishedState& s) {
            const auto shown = static_cast<velvane::protocol::VelvaneChannel>(channel);
            fillChannelPage(s, shown);
            s.channels.channels[channel].source = velvane::protocol::VelvaneAudioSource::chosenFile();
            // Streaming gives the page its channel's colour in each row, so the rings are judged
            // against red, green and blue and not against the slate of an idle channel.
            s.channels.channels[channel].isStreaming = true;
            for (auto& guest : s.guests.guests) guest.channel = shown;
        });
        const QString name = QStringLiteral("channel-focus-") + QString::fromLatin1(QTest::currentDataTag());
        OffscreenScene scene = renderSavedDocument(engine_, pageDocument(1400), screenPath(kArtifacts, name),
                                                   QSize(720, 1400),
                                                   {{QStringLiteral("host"), QVariant::fromValue(hostModel_.get())}});
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        auto* everyone = findNamedItem(scene.item, QStringLiteral("resyncEveryone"));
        // Qt gives active focus to no disabled item, so the dimmed button has to stay enabled to
        // be a focus stop at all.
        QVERIFY(everyone && everyone->isVisible() && everyone->isEnabled());
        QVERIFY(focusStops(scene.item).contains(everyone));
        // The rings are measured first and judged last. In between, Resync everyone takes the
        // focus and the scene is grabbed, so the saved picture shows its ring even when the test
        // then fails.
        const QStringList weak = weakFocusRings(scene, scene.item, QString::fromLatin1(QTest::currentDataTag()));
        everyone->forceActiveFocus(Qt::TabFocusReason);
        regrab(scene, name);
        QVERIFY2(weak.isEmpty(), qPrintable(weak.join(QStringLiteral(", "))));
    }

    void channelCrowd() {
        publish([](HostPublishedState& s) { fillChannelCrowd(s); });
        OffscreenScene scene = render(QStringLiteral("channel-crowd"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        // The first card turned over.
        auto* front = findNamedItem(scene.item, QStringLiteral("cardFront"));
        QVERIFY(front);
        // Clicks the middle of the card's front, mapped to scene coordinates. The buttons checked
        // below are expected only after the card has turned.
        QTest::mouseClick(scene.window.get(), Qt::LeftButton, {},
                          front->mapToScene(QPointF(front->width() / 2, front->height() / 2)).toPoint());
        // Saved under the name used above, so the file ends up showing the turned card.
        regrab(scene, QStringLiteral("channel-crowd"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QVERIFY(shown(scene, "cardMute"));
        QVERIFY(shown(scene, "cardResync"));
        QVERIFY(shown(scene, "cardKick"));
        QCOMPARE(textOf(scene, "cardVersion"), QStringLiteral("2.1.40"));
        QVERIFY(shown(scene, "channelCrowdStrip"));
        QVERIFY(shown(scene, "request_id:7"));
        QVERIFY(shown(scene, "request_id:9"));
        QCOMPARE(textOf(scene, "requesterLine"), QStringLiteral("Anna \u00B7 x3"));
        QVERIFY(shown(scene, "crowdQueueSkip"));
        // The playing song's title at the subheadline size (11), black weight, one line.
        auto* nowTitle = findNamedItem(scene.item, QStringLiteral("crowdQueueNowTitle"));
        QVERIFY(nowTitle && nowTitle->isVisible());
        const QFont titleFont = nowTitle->property("font").value<QFont>();
        QCOMPARE(titleFont.pixelSize(), 11);
        QCOMPARE(titleFont.weight(), QFont::Black);
        QCOMPARE(nowTitle->property("maximumLineCount").toInt(), 1);
        auto* low = findNamedItem(scene.item, QStringLiteral("upNext_53000000-0000-0000-0000-000000000003"));
        QVERIFY(low);
        // The search starts from this row, not from the page, so a score in another row cannot be
        // picked up.
        QCOMPARE(findNamedItem(low, QStringLiteral("upNextScore"))->property("text").toString(), QStringLiteral("-2"));
        const AccessibilityReport report = walkAccessibility(scene.item);
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(QLatin1Char('\n'))));
        QStringList names;
        for (const auto& control : report.controls) names.append(control.name);
        for (const char* name : {"Mute", "Resync", "Kick", "Approve", "Skip", "Clear all", "Remove from queue",
                                 "Party mix \u00B7 48 songs"}) {
            // The list holds a middle dot, which is two bytes in UTF-8; fromLatin1 would make two
            // characters of it and the name would not be found.
            QVERIFY2(names.contains(QString::fromUtf8(name)), name);
        }
    }

    void channelDJ() {
        publish([](HostPublishedState& s) { fillChannelDJ(s); });
        const OffscreenScene scene = render(QStringLiteral("channel-dj"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        // The DJ's name between invisible isolates, so its direction cannot leak.
        QCOMPARE(textOf(scene, "channelStatusLine"), QStringLiteral("DJ \u00B7 \u2068Nova\u2069 \u00B7 Connecting"));
        QVERIFY(shown(scene, "channelDJLane"));
        // With a DJ on the channel the lane shows and the start button does not; channelRedLive
        // checks the opposite.
        QVERIFY(!shown(scene, "channelStartButton"));
        const AccessibilityReport report = walkAccessibility(scene.item);
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(QLatin1Char('\n'))));
        QStringList names;
        for (const auto& control : report.controls) names.append(control.name);
        QVERIFY2(names.contains(QStringLiteral("Take back")) && names.contains(QStringLiteral("Kick")),
                 qPrintable(names.join(QStringLiteral(" | "))));
    }

private:
    // Runs the event loop's pending work right after publishing, so that updates posted to the
    // main thread have arrived before the scene is rendered or grabbed. Without this step a
    // picture could still show the earlier state.
    template <class Fn>
    void publish(Fn&& edit) {
        hostState_.publishAll(std::forward<Fn>(edit));
        QCoreApplication::processEvents();
    }

    // For the tests at the standard size, 820 being the default height of pageDocument. The host
    // model goes in as an initial property, since a required property must have its value when the
    // page is created.
    OffscreenScene render(const QString& name) {
        return renderSavedDocument(engine_, pageDocument(), screenPath(kArtifacts, name), QSize(720, 820),
                                   {{QStringLiteral("host"), QVariant::fromValue(hostModel_.get())}});
    }

    // This member hides the namespace's function of the same name, so the call inside has to be
    // qualified; a plain regrab would find only this one.
    static void regrab(OffscreenScene& scene, const QString& name) {
        velvane::testing::regrab(scene, screenPath(kArtifacts, name));
    }

    // No test moves this clock, so host time stands still for the commands. Members are destroyed
    // from last to first, so the clock outlives what was given it.
    velvane::platform::ManualClock clock_;
    std::unique_ptr<velvane::app::QtMainThread> main_;  // made once the application exists
    HostStateFixture hostState_;
    std::unique_ptr<ChannelPageCommands> commands_;
    ScriptedControlsPort controls_;
    // Declared after the state, the commands and the controls it was given, so it is destroyed
    // while they still exist.
    std::unique_ptr<velvane::app::HostModel> hostModel_;
    std::unique_ptr<velvane::app::AppController> app_;
    QQmlEngine engine_;  // first to go: its singletons read the controller and the model
};

// Offscreen rendering is prepared before the application object, which picks its platform when it
// is built. The test object is made after the application and so destroyed before it. qExec
// returns the number of failed tests, so an exit code of 0 means that none failed.
int main(int argc, char** argv) {
    prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    ChannelPageScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "channel_page_screens_test.moc"
