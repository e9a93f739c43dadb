// The named screens drawn offscreen: each is saved as a PNG in the build's test-artifacts
// folder (screens/<name>.png) for people to look at, probed at the pixels that carry its look,
// and walked for accessibility (every control has a role and a name).

#include "app/shell/app_controller.h"
#include "platform/helpers/hang_bound.h"
#include "app/helpers/dashboard_document.h"
#include "app/helpers/dashboard_states.h"
#include "app/helpers/focus_ring_probe.h"
#include "app/helpers/hostile_names.h"
#include "app/helpers/model_fixtures.h"
#include "app/helpers/scene_probes.h"
#include "app/helpers/scripted_controls_port.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "engine/published_state.h"
#include "engine/support_values.h"
#include "viewmodel/window_values.h"
#include "ui/helpers/accessibility_walker.h"
#include "ui/helpers/offscreen_render.h"
#include "ui/helpers/panel_documents.h"
#include "panels/join_panel_text.h"
#include "panels/layout_metrics.h"
#include "panels/palette.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

using namespace velvane::testing;
using velvane::engine::HostPublishedState;
using velvane::engine::StateGroup;
using velvane::panels::Palette;
namespace layout = velvane::panels::layout;

namespace {

const QString kArtifacts = QStringLiteral(VELVANE_TEST_ARTIFACTS_DIR);
const char* const kNoDaemonSentence =
    "Not visible on the network: no DNS-SD service (avahi-daemon) answers. Guests can still join with the code or "
    "QR code.";

// While it lives, the scene's root is the window's content, so that items in the window's
// overlay (popups, the end card) are found and measured; the view's root goes back before the
// scene ends, which detaches it.
class WindowContentRoot {
public:
    explicit WindowContentRoot(OffscreenScene& scene) : scene_(scene), root_(scene.item) {
        scene_.item = scene_.window->contentItem();
    }
    ~WindowContentRoot() { scene_.item = root_; }
    WindowContentRoot(const WindowContentRoot&) = delete;
    WindowContentRoot& operator=(const WindowContentRoot&) = delete;

private:
    OffscreenScene& scene_;
    QQuickItem* root_;
};

}  // namespace

class HostWindowScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QAccessible::setActive(true);
        main_ = std::make_unique<velvane::app::QtMainThread>();
        hostModel_ = std::make_unique<velvane::app::HostModel>(*main_, hostState_, hostCommands_);
        hostModel_->setChannelControls(&controls_);
        app_ = std::make_unique<velvane::app::AppController>(nullptr);
        velvane::app::AppController::install(app_.get());
        engine_.addImportPath(QStringLiteral("qrc:/"));
    }

    // Each screen starts from a fresh setup with the draft name "Friday on the roof".
    void init() {
        hostState_.elapsed = 0;
        hostCommands_.libraryLabel = "Choose a music folder";
        hostCommands_.superlatives = {};
        app_->restartFlow();
        publish([](HostPublishedState& s) {
            // A named fresh state, not a moved temporary, which gcc 12 misreads (-Wmaybe-uninitialized).
            const HostPublishedState fresh;
            s = fresh;
            s.party.draftPartyName = "Friday on the roof";
        });
    }

    // The setup page: the form on the left, the join panel's preview on the right.
    void setup() {
        const OffscreenScene scene = render(QStringLiteral("setup"), QStringLiteral("HostView"), QSize(1280, 800));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        checkSetupForm(scene);
        auto* error = findNamedItem(scene.item, QStringLiteral("setupErrorRow"));
        QVERIFY(error && !error->isVisible());
        // No error: START PARTY sits its gap below the stripes.
        QCOMPARE(top(scene, "startPartyButton"), bottom(scene, "stripe0") + layout::startButtonGap);
        checkAccessibility(scene, {QStringLiteral("Party name"), QStringLiteral("START PARTY")});
    }

    void setupError() {
        hostState_.publish(StateGroup::status, [](HostPublishedState& s) {
            s.status.lastError = "The operation couldn\u2019t be completed. (Address already in use)";
        });
        settle();
        const OffscreenScene scene =
            render(QStringLiteral("setup-error"), QStringLiteral("HostView"), QSize(1280, 800));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        checkSetupForm(scene);
        auto* error = findNamedItem(scene.item, QStringLiteral("setupError"));
        QVERIFY(error && error->isVisible());
        QCOMPARE(error->property("text").toString(),
                 QStringLiteral("The operation couldn\u2019t be completed. (Address already in use)"));
        QVERIFY2(pixelsLike(scene, QStringLiteral("setupError"), QColor(0xFF, 0x45, 0x3A), 40) > 0,
                 "the error is drawn in red");
        // The error its gap below the stripes, START PARTY its gap below the error.
        QCOMPARE(top(scene, "setupError"), bottom(scene, "stripe0") + layout::errorGap);
        QCOMPARE(top(scene, "startPartyButton"), bottom(scene, "setupError") + layout::startButtonGap);
        checkAccessibility(scene, {QStringLiteral("Party name"), QStringLiteral("START PARTY")});
    }

    // No DNS-SD daemon answers before the party starts: the engine's sentence beside the chip, in
    // yellow; the chip names the wired link the address is on.
    void setupNotVisible() {
        hostState_.publish(StateGroup::status, [](HostPublishedState& s) {
            s.status.discovery = {velvane::engine::DiscoveryState::notVisible, kNoDaemonSentence};
            s.status.networkStatus.link = velvane::network::LinkKind::wired;
            s.status.networkStatus.localIPv4 = "192.168.1.20";
        });
        settle();
        const OffscreenScene scene =
            render(QStringLiteral("setup-not-visible"), QStringLiteral("HostView"), QSize(1280, 800));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        checkSetupForm(scene);
        QCOMPARE(textOf(scene, QStringLiteral("setupDiscoveryLine")), QString::fromUtf8(kNoDaemonSentence));
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("setupDiscoveryLine"), Palette::yellow(), 40) > 0, "drawn in yellow");
        QCOMPARE(textOf(scene, QStringLiteral("networkLinkText")),
                 QStringLiteral("Wired \u00B7 OK \u00B7 192.168.1.20"));
        auto* line = findNamedItem(scene.item, QStringLiteral("setupDiscoveryLine"));
        auto* chip = findNamedItem(scene.item, QStringLiteral("networkStatusChip"));
        QVERIFY(line && chip);
        QVERIFY(line->mapToScene(QPointF(line->width(), 0)).x() < chip->mapToScene(QPointF(0, 0)).x());
        // Nothing is said while the daemon answers.
        hostState_.publish(StateGroup::status, [](HostPublishedState& s) { s.status.discovery = {}; });
        settle();
        QVERIFY(!findNamedItem(scene.item, QStringLiteral("setupDiscoveryLine"))->isVisible());
        checkAccessibility(scene, {QStringLiteral("Party name"), QStringLiteral("START PARTY")});
    }

    // The live party's join overlay: the published name, the code the engine makes for the
    // address and port, and the QR text.
    void joinOverlay() {
        hostState_.publish(StateGroup::party, [](HostPublishedState& s) {
            s.party.partyPhase = velvane::engine::HostPartyPhase::live;
            s.party.advertisedName = "Friday on the roof (2)";
            s.party.port = 49152;
        });
        hostState_.publish(StateGroup::status,
                           [](HostPublishedState& s) { s.status.networkStatus.localIPv4 = "10.0.0.5"; });
        settle();
        OffscreenScene scene = render(QStringLiteral("join-overlay"), QStringLiteral("HostView"), QSize(1280, 800));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QVERIFY(QMetaObject::invokeMethod(scene.item, "setShowJoinOverlay", Q_ARG(QVariant, true)));
        regrab(scene, QStringLiteral("join-overlay"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));

        auto* panel = findNamedItem(scene.item, QStringLiteral("overlayJoinPanel"));
        QVERIFY(panel);
        const QString code = QString::fromStdString(*velvane::engine::joinCode(hostState_.state()));
        QCOMPARE(code.size(), 6);
        QCOMPARE(panel->property("partyName").toString(), QStringLiteral("Friday on the roof (2)"));
        QCOMPARE(panel->property("joinCode").toString(), code);
        QCOMPARE(panel->property("joinPayload").toString(), QStringLiteral("velvane://10.0.0.5:49152"));
        // Drawn as "ABC-DEF", and the name as published.
        const QString shownCode = QString::fromStdString(velvane::panels::shownJoinCode(code.toStdString()));
        QCOMPARE(shownCode.size(), 7);
        QCOMPARE(shownCode.at(3), QLatin1Char('-'));
        QCOMPARE(textOf(scene, QStringLiteral("joinCodeText")), shownCode);
        QCOMPARE(textOf(scene, QStringLiteral("joinPanelName")), QStringLiteral("Friday on the roof (2)"));
        auto* card = findNamedItem(scene.item, QStringLiteral("joinCard"));
        QVERIFY(card && card->width() <= 720);
        // The backdrop darkens the page; the card is the page background; "Got it" is white.
        QCOMPARE(hex(scene.image.pixel(4, 4)), hex(darkened(Palette::background())));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("joinCard"))), QStringLiteral("#111111"));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("gotItButton"))), QStringLiteral("#FFFFFF"));
        QVERIFY2(pixelsLike(scene, QStringLiteral("gotItButton"), Qt::black) > 0, "Got it is drawn in black");
        // The overlay's own controls, then the panel's join code (the page under it has its own
        // screens).
        checkAccessibility(findNamedItem(scene.item, QStringLiteral("joinOverlay")),
                           {QStringLiteral("Close how to join"), QStringLiteral("Got it"),
                            QString::fromStdString(velvane::panels::joinCodeAccessibleName(code.toStdString()))});
    }

    // The end-party confirmation over the live dashboard.
    void endParty() {
        hostState_.publish(StateGroup::party, [](HostPublishedState& s) {
            s.party.partyPhase = velvane::engine::HostPartyPhase::live;
            s.party.peakListeners = 7;
        });
        hostState_.publish(StateGroup::guests, [](HostPublishedState& s) {
            for (std::uint32_t i = 0; i < 3; ++i) s.guests.guests.push_back(guestNumbered(i, "Guest"));
        });
        hostState_.elapsed = 95;
        settle();
        OffscreenScene scene = render(QStringLiteral("end-party"), QStringLiteral("HostView"), QSize(1280, 800));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QVERIFY(QMetaObject::invokeMethod(scene.item, "setConfirmEnd", Q_ARG(QVariant, true)));
        // The card lies above the window's popups, in its overlay.
        const WindowContentRoot contentRoot(scene);
        QTRY_VERIFY_WITH_TIMEOUT(findNamedItem(scene.item, QStringLiteral("endPartyCard")),
                                 velvane::testing::kHangBoundMs);
        regrab(scene, QStringLiteral("end-party"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));

        auto text = [&](const char* name) {
            auto* item = findNamedItem(scene.item, QString::fromLatin1(name));
            return item ? item->property("text").toString() : QString();
        };
        QCOMPARE(text("endPartyTitle"), QStringLiteral("End tonight\u2019s party?"));
        QCOMPARE(text("endPartyNote"),
                 QStringLiteral("Guests will lose the stream. You\u2019ll go back to Host a party and Join as DJ."));
        QCOMPARE(text("endPartyFigures"), QStringLiteral("3 in now \u00B7 peak 7 \u00B7 1 min 35 s"));
        auto* card = findNamedItem(scene.item, QStringLiteral("endPartyCard"));
        QVERIFY(card);
        QCOMPARE(card->width(), 520.0);
        QCOMPARE(hex(scene.image.pixel(4, 4)), hex(darkened(Palette::background())));
        QCOMPARE(hex(fillOf(scene, QStringLiteral("endPartyCard"))), QStringLiteral("#FFD60A"));
        QCOMPARE(hex(fillOf(scene, QStringLiteral("confirmEndPartyButton"))), QStringLiteral("#000000"));
        QVERIFY2(pixelsLike(scene, QStringLiteral("confirmEndPartyButton"), Qt::white) > 0, "End party is drawn in white");
        // Keep going: black at 0.15 over the yellow card, its label in the card's ink.
        QVERIFY2(pixelsLike(scene, QStringLiteral("keepGoingButton"), QColor(217, 182, 9), 12) > 0,
                 qPrintable(hex(fillOf(scene, QStringLiteral("keepGoingButton")))));
        QVERIFY2(pixelsLike(scene, QStringLiteral("endPartyFigures"), Palette::yellowInk(), 60) > 0,
                 "the figures are drawn in the card's ink");
        checkAccessibility(findNamedItem(scene.item, QStringLiteral("endPartyOverlay")),
                           {QStringLiteral("Keep the party going"), QStringLiteral("Keep going"),
                            QStringLiteral("End party")});
    }

    // The DJ swap confirmation over the live dashboard: the title on the window's dark card with
    // its two buttons (it was a white box whose white title could not be seen).
    void swapDialog() {
        hostState_.publish(StateGroup::party, [](HostPublishedState& s) {
            s.party.partyPhase = velvane::engine::HostPartyPhase::live;
        });
        hostState_.publish(StateGroup::djs, [](HostPublishedState& s) {
            s.djs.pendingDJSwap = velvane::dj::DJSwapProposal{
                {}, "Ana", velvane::protocol::VelvaneChannel::red, {}, "Ben", velvane::protocol::VelvaneChannel::blue};
        });
        settle();
        OffscreenScene scene = render(QStringLiteral("swap-dialog"), QStringLiteral("HostView"), QSize(1280, 800));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        // The dialog lives in the window's overlay.
        const WindowContentRoot contentRoot(scene);
        QQuickItem* title = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((title = findNamedItem(scene.item, QStringLiteral("swapTitle"))) && title->isVisible(),
                                 velvane::testing::kHangBoundMs);
        const auto shownOpacity = [](QQuickItem* item) {
            double opacity = 1;
            for (; item; item = item->parentItem()) opacity *= item->opacity();
            return opacity;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownOpacity(title) == 1.0, velvane::testing::kHangBoundMs);
        regrab(scene, screenPath(kArtifacts, QStringLiteral("swap-dialog")));
        QVERIFY2(scene.ok(), qPrintable(scene.error));

        QCOMPARE(title->property("text").toString(),
                 QStringLiteral("Swap \u2068Ana\u2069 and \u2068Ben\u2069 between Red and Blue?"));
        auto* card = findNamedItem(scene.item, QStringLiteral("swapCard"));
        QVERIFY(card);
        QCOMPARE(hex(scene.image.pixel(card->mapToScene(QPointF(12, 12)).toPoint())), hex(Palette::panel().rgb()));
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("swapTitle"), Qt::white, 30) > 100, "the title is drawn in white");
        QCOMPARE(hex(fillOf(scene, QStringLiteral("swapCancelButton"))), hex(Palette::panelRaised().rgb()));
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("swapCancelButton"), Qt::white, 30) > 20, "Cancel in white");
        QCOMPARE(hex(fillOf(scene, QStringLiteral("swapConfirmButton"))), QStringLiteral("#FFFFFF"));
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("swapConfirmButton"), Qt::black, 30) > 20, "Swap in black");
        // The keyboard starts on Cancel.
        QVERIFY(findNamedItem(scene.item, QStringLiteral("swapCancelButton"))->hasActiveFocus());
        const AccessibilityReport report = walkAccessibility(findNamedItem(scene.item, QStringLiteral("swapButtons")));
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(QLatin1Char('\n'))));
        hostState_.publish(StateGroup::djs, [](HostPublishedState& s) { s.djs.pendingDJSwap.reset(); });
        settle();
    }

    // Red and green live, blue off; badges, the skip count, bubbles at a fixed clock and the
    // name-clash line.
    void dashboard() {
        publish([](velvane::engine::HostPublishedState& s) { fillLiveDashboard(s, kScreenClock); });
        const OffscreenScene scene = renderDocument(QStringLiteral("dashboard"), dashboardDocument(), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));

        QCOMPARE(hex(scene.image.pixel(4, 4)), QStringLiteral("#111111"));
        QCOMPARE(textOf(scene, QStringLiteral("partyTitle")), QStringLiteral("Tonight's party \u00B7 5 in"));
        QCOMPARE(textOf(scene, QStringLiteral("nameClashLine")),
                 QStringLiteral("Another host with this name may be running"));
        QVERIFY(pixelsLike(scene, QStringLiteral("nameClashLine"), Palette::yellow(), 40) > 0);

        // Fills: red and green live, blue off on the slate.
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("channelCard0"))), QStringLiteral("#FF2D55"));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("channelCard1"))), QStringLiteral("#30E37A"));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("channelCard2"))), QStringLiteral("#262833"));
        // Inks: white on red, the dark green on green, muted text on the slate.
        QVERIFY(pixelsLike(scene, QStringLiteral("channelName0"), Qt::white, 12) > 0);
        QVERIFY(pixelsLike(scene, QStringLiteral("channelName1"), QColor(QStringLiteral("#04210F")), 12) > 0);
        QVERIFY(pixelsLike(scene, QStringLiteral("channelName1"), Qt::white, 12) == 0);
        QVERIFY(pixelsLike(scene, QStringLiteral("channelName2"), Palette::mutedText(), 12) > 0);
        QCOMPARE(textOf(scene, QStringLiteral("sourceLine1")), QStringLiteral("Night Drive"));

        // Level bars: white at 0.8 on green, which is heard; grey 0.24 on red, which streams while
        // the monitor is elsewhere, dimmed to 0.35 as still bars are; never the card's ink.
        const auto over = [](QColor ink, double alpha, QColor card) {
            const auto mix = [&](int a, int b) { return qRound(a * alpha + b * (1 - alpha)); };
            return QColor(mix(ink.red(), card.red()), mix(ink.green(), card.green()), mix(ink.blue(), card.blue()));
        };
        const QColor grey = QColor::fromRgbF(0.24f, 0.24f, 0.24f);
        QVERIFY(pixelsLikeIn(scene, QStringLiteral("levelBars1"), over(Qt::white, 0.8, Palette::channelGreen()), 12) > 40);
        QCOMPARE(pixelsLikeIn(scene, QStringLiteral("levelBars1"), Palette::greenInk(), 60), 0);
        QVERIFY(pixelsLikeIn(scene, QStringLiteral("levelBars0"), over(grey, 0.35, Palette::channelRed()), 12) > 40);
        QVERIFY(pixelsLikeIn(scene, QStringLiteral("levelBars2"), over(grey, 0.35, Palette::slate()), 12) > 40);

        // Badges: red muted (black), green solo and heard (white), red's skip count (yellow).
        QVERIFY(findNamedItem(scene.item, QStringLiteral("muteBadge0"))->isVisible());
        QVERIFY(pixelsLike(scene, QStringLiteral("muteBadge0"), Qt::black, 12) > 0);
        QVERIFY(pixelsLike(scene, QStringLiteral("soloBadge1"), Qt::white, 12) > 0);
        QVERIFY(pixelsLike(scene, QStringLiteral("headphonesBadge1"), Qt::white, 12) > 0);
        QVERIFY(pixelsLike(scene, QStringLiteral("skipBadge0"), Palette::yellow(), 12) > 0);
        QVERIFY(!findNamedItem(scene.item, QStringLiteral("muteBadge2"))->isVisible());

        // The half-way bubble on red: a white disc at 57 % of the column's height.
        auto* bubble = findNamedItem(scene.item, QStringLiteral("bubble1"));
        auto* red = findNamedItem(scene.item, QStringLiteral("channelColumn0"));
        QVERIFY(bubble && red);
        const QPointF centre = bubble->mapToItem(red, QPointF(bubble->width() / 2, bubble->height() / 2));
        QCOMPARE(qRound(centre.y()), qRound(red->height() * 0.57));
        const QColor disc = QColor::fromRgb(
            scene.image.pixel(bubble->mapToScene(QPointF(bubble->width() * 0.2, bubble->height() / 2)).toPoint()));
        QVERIFY2(disc.green() > 180 && disc.blue() > 180, qPrintable(disc.name()));
        // Every bubble's emoji in colour: the fire, and the heart with U+FE0F (red) and without it
        // (green), which the text fonts draw as a plain black heart.
        for (const char* name : {"bubble1", "bubble2", "bubble3"}) {
            auto* emoji = findNamedItem(findNamedItem(scene.item, QString::fromLatin1(name)), QStringLiteral("bubbleEmoji"));
            QVERIFY2(ownColourPixelsIn(scene, emoji) > 20, name);
        }

        // The monitor strip (red muted, green soloed and heard), the columns, the SYNC card's gear.
        checkAccessibility(scene, {QStringLiteral("How to join"), QStringLiteral("End party"),
                                   QStringLiteral("Monitor RED"), QStringLiteral("Unmute monitoring RED"),
                                   QStringLiteral("Solo RED"), QStringLiteral("Stop monitoring GREEN"),
                                   QStringLiteral("Mute monitoring GREEN"), QStringLiteral("Stop solo GREEN"),
                                   QStringLiteral("Monitor BLUE"), QStringLiteral("Mute monitoring BLUE"),
                                   QStringLiteral("Solo BLUE"),
                                   QStringLiteral("Channel source, This computer's audio"),
                                   QStringLiteral("Open RED DJ view"), QStringLiteral("STOP RED"),
                                   QStringLiteral("Channel source, Choose file\u2026"),
                                   QStringLiteral("Open GREEN DJ view"), QStringLiteral("STOP GREEN"),
                                   QStringLiteral("Channel source, Off"), QStringLiteral("Open BLUE DJ view"),
                                   QStringLiteral("START BLUE"), QStringLiteral("Sync & connection tools"),
                                   QStringLiteral("Copy"), QStringLiteral("Retry"), QStringLiteral("Details"),
                                   QStringLiteral("Superlatives")});
    }

    // Three channels live: every focus stop on each channel's card shows a ring that stands out
    // on the card's colour (red, green, blue), as drawn, and so does every other stop of the page.
    void dashboardFocusRings() {
        publish([](HostPublishedState& s) {
            fillLiveDashboard(s, kScreenClock);
            s.channels.channels[2].source = velvane::protocol::VelvaneAudioSource::syncCheck();
            s.channels.channels[2].isStreaming = true;
        });
        OffscreenScene scene = renderDocument(QStringLiteral("dashboard-focus"), dashboardDocument(), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QStringList weak;
        const char* colours[] = {"red", "green", "blue"};
        const QColor fills[] = {Palette::channelRed(), Palette::channelGreen(), Palette::channelBlue()};
        for (int channel = 0; channel < 3; ++channel) {
            auto* column = findNamedItem(scene.item, QStringLiteral("channelColumn%1").arg(channel));
            QVERIFY(column);
            QCOMPARE(hex(edgeOf(scene, QStringLiteral("channelCard%1").arg(channel))), hex(fills[channel].rgb()));
            const auto stops = focusStops(column);
            QVERIFY2(stops.size() >= 3, colours[channel]);
            weak += weakFocusRings(scene, column, QString::fromLatin1(colours[channel]));
            regrab(scene, QStringLiteral("dashboard-focus-") + QString::fromLatin1(colours[channel]));
        }
        // The rest of the page: the header, the monitor strip, the details row, the log.
        for (QQuickItem* stop : focusStops(scene.item)) {
            bool onACard = false;
            for (int channel = 0; channel < 3; ++channel) {
                onACard = onACard || findNamedItem(scene.item, QStringLiteral("channelColumn%1").arg(channel))->isAncestorOf(stop);
            }
            if (!onACard) weak += weakFocusRings(scene, stop, QStringLiteral("page"));
        }
        QVERIFY2(weak.isEmpty(), qPrintable(weak.join(QStringLiteral(", "))));

        // STOP GREEN pressed by keyboard: the card turns slate under the focused button, whose
        // ring takes a colour that stands out there.
        auto* stop = findNamedItem(findNamedItem(scene.item, QStringLiteral("startButton1")), QStringLiteral("startButton"));
        QVERIFY(stop);
        stop->forceActiveFocus(Qt::TabFocusReason);
        settle();
        hostState_.publish(StateGroup::channels, [](HostPublishedState& s) { s.channels.channels[1].isStreaming = false; });
        settle();
        regrab(scene, QStringLiteral("dashboard-focus-stopped"));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("channelCard1"))), hex(Palette::slate().rgb()));
        QVERIFY(stop->hasActiveFocus());
        const QImage ringShown = scene.image;
        parkFocus(scene);
        QVERIFY(!stop->hasActiveFocus());
        const DrawnRing stopped = drawnRing(scene.window->grabWindow(), ringShown);
        QVERIFY2(stopped.pixels >= kRingPixels, qPrintable(QStringLiteral("%1 px, best %2").arg(stopped.pixels).arg(stopped.best)));
    }

    // A live party nobody can find by name and no sound server: the stats row says why guests do
    // not see the party, the banner gives the sound server's sentence once (the click player's
    // error that repeats it is left out), and the chip names the wired link.
    void dashboardWarnings() {
        const std::string advice = "No sound server is running (Connection refused). Start PulseAudio, or PipeWire "
                                   "with its PulseAudio service (pipewire-pulse), then try again.";
        publish([&](HostPublishedState& s) {
            fillLiveDashboard(s, kScreenClock);
            s.status.discovery = {velvane::engine::DiscoveryState::notVisible, kNoDaemonSentence};
            s.status.networkStatus = {};
            s.status.networkStatus.link = velvane::network::LinkKind::wired;
            s.status.networkStatus.localIPv4 = "192.168.1.20";
            s.channels.permissionMissing = true;
            s.channels.recordingAdvice = advice;
            s.status.lastError = "Audio: " + advice;
            s.status.captureAlert.reset();
        });
        OffscreenScene scene = renderDocument(QStringLiteral("dashboard-warnings"), dashboardDocument(), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(textOf(scene, QStringLiteral("statsDiscoveryLine")), QString::fromUtf8(kNoDaemonSentence));
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("statsDiscoveryLine"), Palette::yellow(), 40) > 0, "drawn in yellow");
        QCOMPARE(textOf(scene, QStringLiteral("networkLinkText")),
                 QStringLiteral("Wired \u00B7 OK \u00B7 192.168.1.20"));
        auto* banner = findNamedItem(scene.item, QStringLiteral("captureBannerText"));
        QVERIFY(banner && banner->isVisible());
        QVERIFY(banner->property("text").toString().startsWith(QString::fromStdString(advice)));
        QVERIFY2(!findNamedItem(scene.item, QStringLiteral("lastErrorLine"))->isVisible(), "the sentence shows once");
        // The line in the stats row sits after the chip, on the same row.
        QVERIFY(top(scene, "statsDiscoveryLine") < top(scene, "hostScreenCapturePermissionBanner"));

        // Published: the stats row says nothing more, and another error shows under the banner.
        hostState_.publish(StateGroup::status, [](HostPublishedState& s) {
            s.status.discovery = {velvane::engine::DiscoveryState::advertising, "Advertising as Friday on the roof"};
            s.status.lastError = "GREEN has no source.";
        });
        settle();
        regrab(scene, QStringLiteral("dashboard-warnings-published"));
        QVERIFY(!findNamedItem(scene.item, QStringLiteral("statsDiscoveryLine"))->isVisible());
        QCOMPARE(textOf(scene, QStringLiteral("lastErrorLine")), QStringLiteral("GREEN has no source."));
        checkNamedAmong(scene, {QStringLiteral("Open Settings"), QStringLiteral("How to join")});
    }

    // Click mode: the click-track panel in place of the live sections.
    void dashboardClick() {
        publish([](velvane::engine::HostPublishedState& s) { fillClickDashboard(s, kScreenClock); });
        const OffscreenScene scene = renderDocument(QStringLiteral("dashboard-click"), dashboardDocument(), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(hex(scene.image.pixel(4, 4)), QStringLiteral("#111111"));
        QVERIFY(findNamedItem(scene.item, QStringLiteral("clickPanelSlot"))->isVisible());
        // The row lies on the page itself, with no card around it: the page's dark beside the
        // button and below the row.
        auto* toggle = findNamedItem(scene.item, QStringLiteral("clickToggleButton"));
        QVERIFY(toggle);
        const QPointF buttonLeft = toggle->mapToScene(QPointF(0, toggle->height() / 2));
        QCOMPARE(hex(scene.image.pixel(int(buttonLeft.x()) - 6, int(buttonLeft.y()))), QStringLiteral("#111111"));
        QCOMPARE(hex(scene.image.pixel(int(buttonLeft.x()) + 4, int(buttonLeft.y() + toggle->height() / 2) + 6)),
                 QStringLiteral("#111111"));
        QVERIFY(!findNamedItem(scene.item, QStringLiteral("channelColumns"))->isVisible());
        QVERIFY(pixelsLike(scene, QStringLiteral("nameClashLine"), Palette::yellow(), 40) > 0);
        // "How to join" on an opaque grey of white level 0.16, not white at 0.16 over the page.
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("howToJoinButton"))), QStringLiteral("#292929"));
        // The open details pane on an opaque grey of white level 0.08.
        QString withDetails = dashboardDocument();
        withDetails.replace(QStringLiteral("objectName: \"dashboard\""),
                            QStringLiteral("objectName: \"dashboard\"; showDetailsPane: true"));
        const OffscreenScene details = renderDocument(QStringLiteral("dashboard-click-details"), withDetails, hostProperties());
        QVERIFY2(details.ok(), qPrintable(details.error));
        QVERIFY(findNamedItem(details.item, QStringLiteral("detailsPane"))->isVisible());
        QCOMPARE(hex(edgeOf(details, QStringLiteral("detailsPane"))), QStringLiteral("#141414"));
        checkAccessibility(scene, {QStringLiteral("How to join"), QStringLiteral("End party"),
                                   QStringLiteral("Start"), QStringLiteral("Copy"), QStringLiteral("Retry"),
                                   QStringLiteral("Details"), QStringLiteral("Superlatives")});
    }

    void chooser() {
        const OffscreenScene scene = render(QStringLiteral("chooser"), QStringLiteral("ChooserPage"), QSize(520, 472));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(scene.image.size(), QSize(520, 472));

        QCOMPARE(hex(scene.image.pixel(4, 4)), QStringLiteral("#111111"));
        QCOMPARE(hex(scene.image.pixel(515, 467)), QStringLiteral("#111111"));
        QCOMPARE(hex(centreOf(scene, QStringLiteral("stripe0"))), QStringLiteral("#FF2D55"));
        QCOMPARE(hex(centreOf(scene, QStringLiteral("stripe1"))), QStringLiteral("#30E37A"));
        QCOMPARE(hex(centreOf(scene, QStringLiteral("stripe2"))), QStringLiteral("#2F7BFF"));
        // The three stripes share one row, red, green, blue from the left.
        QPoint red, green, blue;
        centreOf(scene, QStringLiteral("stripe0"), &red);
        centreOf(scene, QStringLiteral("stripe1"), &green);
        centreOf(scene, QStringLiteral("stripe2"), &blue);
        QCOMPARE(red.y(), blue.y());
        QVERIFY(red.x() < green.x() && green.x() < blue.x());

        // "Host a party": white fill, black label; "Join as DJ": grey fill (white level 0.16).
        QCOMPARE(hex(fillOf(scene, QStringLiteral("hostButton"))), QStringLiteral("#FFFFFF"));
        QCOMPARE(hex(fillOf(scene, QStringLiteral("djButton"))), QStringLiteral("#292929"));
        QVERIFY2(pixelsLike(scene, QStringLiteral("hostButton"), Qt::black) > 0, "the host label is drawn in black");
        QVERIFY2(pixelsLike(scene, QStringLiteral("djButton"), Qt::white) > 0, "the DJ label is drawn in white");

        checkAccessibility(scene, {QStringLiteral("Host a party"), QStringLiteral("Join as DJ")});
    }

    void about() {
        const OffscreenScene scene = render(QStringLiteral("about"), QStringLiteral("AboutPage"), QSize());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(hex(scene.image.pixel(2, 2)), QStringLiteral("#111111"));
        // The links are drawn in the link colour, each on a line of its own below the protocol line.
        QVERIFY(pixelsLike(scene, QStringLiteral("privacyPolicyLink"), Palette::channelBlue(), 90) > 0);
        QVERIFY(pixelsLike(scene, QStringLiteral("websiteLink"), Palette::channelBlue(), 90) > 0);
        QVERIFY(pixelsLike(scene, QStringLiteral("aboutProtocol"), Qt::white, 90) > 0);
        auto y = [&](const char* name) {
            auto* item = findNamedItem(scene.item, QString::fromLatin1(name));
            return item ? item->mapToScene(QPointF(0, 0)).y() : -1.0;
        };
        QVERIFY(y("aboutName") < y("aboutVersion"));
        QVERIFY(y("aboutVersion") < y("aboutProtocol"));
        QVERIFY(y("aboutProtocol") < y("privacyPolicyLink"));
        QVERIFY(y("privacyPolicyLink") < y("websiteLink"));

        checkAccessibility(scene, {QStringLiteral("Privacy policy"), QStringLiteral("Website")});
    }

    // The capture banner when no sound server answers: the engine's advice with the line about
    // the computer's own speakers, in red, and "Open Settings" under it.
    void bannerMissing() {
        const QString advice = QStringLiteral(
            "No sound server is running (Connection refused). Start PulseAudio, or PipeWire with its PulseAudio "
            "service (pipewire-pulse), then try again.");
        const OffscreenScene scene = renderDocument(QStringLiteral("banner-missing"), QStringLiteral(R"(
            import QtQuick
            import Velvane as V
            import Velvane.Panels as P
            Rectangle {
                width: 640
                height: banner.implicitHeight + 40
                color: P.Palette.background
                V.HostScreenCapturePermissionBanner {
                    id: banner
                    objectName: "banner"
                    x: 20; y: 20; width: 600
                    missing: true
                    needsRelaunch: false
                    recordingAdvice: "%1"
                }
            })").arg(advice));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(hex(scene.image.pixel(4, 4)), QStringLiteral("#111111"));
        // The advice in the system red, not the red channel's colour.
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("captureBannerText"), Palette::systemRed(), 4) > 20,
                 "the advice is drawn in the system red");
        QCOMPARE(pixelsLikeIn(scene, QStringLiteral("captureBannerText"), Palette::channelRed(), 4), 0);
        QVERIFY(pixelsLike(scene, QStringLiteral("openSettingsButton"), Palette::yellow(), 30) > 0);
        auto* text = findNamedItem(scene.item, QStringLiteral("captureBannerText"));
        QVERIFY(text);
        QVERIFY(text->property("text").toString().startsWith(advice));
        QVERIFY(text->property("text").toString().endsWith(
            QStringLiteral("This computer’s own speakers and headphones keep playing normally — Velvane "
                           "only taps a copy.")));
        checkAccessibility(scene, {QStringLiteral("Open Settings")});
    }

    // The join panel as the setup screen previews it, and with the code and join QR of a live
    // party (the join overlay shows the same).
    // Without a code (the setup preview, or a party without a private address) the last step
    // does not send guests to one.
    void joinPanel_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("controls");
        QTest::addColumn<bool>("promisesCode");
        QTest::newRow("join-panel-setup") << QString() << QString() << QStringList() << false;
        QTest::newRow("join-panel-live") << QStringLiteral("ABCDEF") << QStringLiteral("velvane://10.0.0.5:49152")
                                         << QStringList{QStringLiteral("Join code ABC-DEF")} << true;
    }

    void joinPanel() {
        QFETCH(QString, code);
        QFETCH(QString, payload);
        QFETCH(QStringList, controls);
        QFETCH(bool, promisesCode);
        const OffscreenScene scene =
            renderDocument(QString::fromLatin1(QTest::currentDataTag()), joinPanelDocument(code, payload));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(textOf(scene, QStringLiteral("joinStepDetail4")).contains(QStringLiteral("join code")), promisesCode);
        QCOMPARE(hex(fillOf(scene, QStringLiteral("hostJoinPanel"))), QStringLiteral("#1F1F1F"));
        // The QR cards are white around black modules.
        auto* frame = findNamedItem(scene.item, QStringLiteral("qrFrame"));
        QVERIFY(frame);
        QCOMPARE(hex(scene.image.pixel(frame->mapToScene(QPointF(4, frame->height() / 2)).toPoint())),
                 QStringLiteral("#FFFFFF"));
        QVERIFY(pixelsLike(scene, QStringLiteral("qrCode"), Qt::black, 10) > 0);
        checkAccessibility(scene, controls);
    }

    // --- The details pane, the click-track row, the Settings view and the superlatives ---

    // The details pane of a live party in live mode: "750 ms", the file and folder rows, the
    // fixture guests, the last 8 of 12 log lines.
    void detailsPane() {
        hostCommands_.libraryLabel = "Songs \u00B7 12 songs";
        publish([](HostPublishedState& s) { fillDetailsPane(s, kScreenClock); });
        const OffscreenScene scene = renderDocument(QStringLiteral("details-pane"), detailsDocument(), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(textOf(scene, QStringLiteral("bufferDelayLabel")), QStringLiteral("750 ms"));
        QCOMPARE(textOf(scene, QStringLiteral("chosenFileTitle")), QStringLiteral("Night Drive"));
        QCOMPARE(textOf(scene, QStringLiteral("libraryLabel")), QStringLiteral("Songs \u00B7 12 songs"));
        QCOMPARE(textOf(scene, QStringLiteral("detailsProtocolLine")), QStringLiteral("Protocol 2"));
        auto* rows = findNamedItem(scene.item, QStringLiteral("guestTableRows"));
        QVERIFY(rows);
        QCOMPARE(rows->property("count").toInt(), 4);
        auto* mia = findNamedItem(scene.item, QStringLiteral("guestRow1"));
        QVERIFY(mia);
        QCOMPARE(textOf(findNamedItem(scene.item, QStringLiteral("guestRow0")), QStringLiteral("guestName")),
                 QStringLiteral("Guest 470000"));
        QCOMPARE(textOf(mia, QStringLiteral("guestName")), QStringLiteral("Mia"));
        QCOMPARE(textOf(mia, QStringLiteral("guestVersion")), QStringLiteral("2.1.40"));
        QCOMPARE(textOf(mia, QStringLiteral("guestOffset")), QStringLiteral("-1.23 ms"));
        QCOMPARE(textOf(mia, QStringLiteral("guestLost")), QStringLiteral("1.5"));
        QCOMPARE(textOf(mia, QStringLiteral("guestDelay")), QStringLiteral("+23.5 ms"));
        QCOMPARE(textOf(mia, QStringLiteral("guestLink")), QStringLiteral("Good"));
        QVERIFY(findNamedItem(scene.item, QStringLiteral("partyLogLine7")));
        QVERIFY(!findNamedItem(scene.item, QStringLiteral("partyLogLine8")));
        QVERIFY(textOf(scene, QStringLiteral("partyLogLine0")).contains(QStringLiteral("\tguest-join\tevent 5")));
        QVERIFY(!findNamedItem(scene.item, QStringLiteral("exportError"))->isVisible());
        // "Live audio" is the selected segment: white with black text.
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("modePickerSegment1"))), QStringLiteral("#FFFFFF"));
        QVERIFY(pixelsLike(scene, QStringLiteral("guestName"), Qt::white, 60) > 0);
        checkAccessibility(
            scene,
            {QStringLiteral("Mode, Click test"), QStringLiteral("Mode, Live audio"), QStringLiteral("Settings\u2026"),
             QStringLiteral("Buffer delay"), QStringLiteral("Choose file\u2026"),
             QStringLiteral("Choose Crowd Queue folder\u2026"), QStringLiteral("Export party log")});
    }

    // "Click test" while guests listen asks first; "Keep playing" changes nothing, the confirm
    // switches.
    void clickTestQuestion() {
        publish([](HostPublishedState& s) { fillDetailsPane(s, kScreenClock); });
        OffscreenScene scene = renderDocument(QStringLiteral("click-test-question"), detailsDocument(), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        auto* pane = findNamedItem(scene.item, QStringLiteral("detailsPaneContent"));
        QVERIFY(pane);
        hostCommands_.calls.clear();
        QVERIFY(QMetaObject::invokeMethod(pane, "chooseMode", Q_ARG(QVariant, 0)));
        settle();
        regrab(scene, QStringLiteral("click-test-question"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        auto* dialog = pane->findChild<QObject*>(QStringLiteral("modeQuestionDialog"));
        QVERIFY(dialog && dialog->property("opened").toBool());
        // The dialog is drawn over the window, outside the pane's tree.
        QQuickItem* overlay = scene.window->contentItem();
        auto* title = findNamedItem(overlay, QStringLiteral("modeQuestionTitle"));
        auto* detail = findNamedItem(overlay, QStringLiteral("modeQuestionDetail"));
        QVERIFY(title && detail);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Switch to Click test?"));
        QVERIFY(detail->property("text").toString().startsWith(QStringLiteral("Every channel stops")));
        QVERIFY(hostCommands_.calls.empty());
        {
            const AccessibilityReport report = walkAccessibility(findNamedItem(overlay, QStringLiteral("modeQuestionButtons")));
            QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(QLatin1Char('\n'))));
            QStringList names;
            for (const AccessibleControl& control : report.controls) names.append(control.name);
            QCOMPARE(names, (QStringList{QStringLiteral("Keep playing"), QStringLiteral("Switch to Click test")}));
        }

        auto* keep = findNamedItem(overlay, QStringLiteral("keepPlayingButton"));
        QVERIFY(keep);
        QTest::mouseClick(scene.window.get(), Qt::LeftButton, {},
                          keep->mapToScene(QPointF(keep->width() / 2, keep->height() / 2)).toPoint());
        settle();
        QVERIFY(!dialog->property("opened").toBool());
        QVERIFY(hostCommands_.calls.empty());

        QVERIFY(QMetaObject::invokeMethod(pane, "chooseMode", Q_ARG(QVariant, 0)));
        settle();
        auto* confirm = findNamedItem(overlay, QStringLiteral("confirmClickTestButton"));
        QVERIFY(confirm);
        QTest::mouseClick(scene.window.get(), Qt::LeftButton, {},
                          confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
        settle();
        QCOMPARE(hostCommands_.calls, (std::vector<std::string>{"setMode click"}));
    }

    // A save into a folder that does not exist: the error line under the button, in red.
    void exportError() {
        publish([](HostPublishedState& s) { fillDetailsPane(s, kScreenClock); });
        auto* details = hostModel_->detailsPane();
        details->exportPartyLog();
        details->saveAccepted(QUrl::fromLocalFile(QStringLiteral("/nonexistent folder/party.txt")));
        QVERIFY(details->exportError().startsWith(QStringLiteral("Could not save the party log: ")));
        const OffscreenScene scene = renderDocument(QStringLiteral("export-error"), detailsDocument(), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        auto* line = findNamedItem(scene.item, QStringLiteral("exportError"));
        QVERIFY(line && line->isVisible());
        QCOMPARE(line->property("text").toString(), details->exportError());
        QVERIFY2(pixelsLike(scene, QStringLiteral("exportError"), QColor(0xFF, 0x45, 0x3A), 60) > 0, "drawn in red");
        // Right under the button.
        QVERIFY(top(scene, "exportError") >= bottom(scene, "exportPartyLogButton"));
        QVERIFY(top(scene, "exportError") < top(scene, "partyLogLine0"));
        hostCommands_.calls.clear();
        details->saveRejected();
    }

    // "Export party log": the save panel over the window in its dark look, in Downloads, with a
    // name no file there has in its name field, which has the keys.
    void savePanel() {
        publish([](HostPublishedState& s) { fillDetailsPane(s, kScreenClock); });
        const QString home = artifactsTemp() + QStringLiteral("/save-panel-home");
        QDir(home).removeRecursively();
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Downloads/Earlier parties")));
        QFile earlier(home + QStringLiteral("/Downloads/velvane-party-log-2026-03-07.txt"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.close();
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home));
        OffscreenScene scene = renderDocument(QStringLiteral("save-panel"), detailsDocument(), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        auto* details = hostModel_->detailsPane();
        details->exportPartyLog();
        qputenv("HOME", savedHome);
        settle();
        // The folder's entries are read off the GUI thread: the screen shows them once listed.
        auto* entries = findNamedItem(scene.window->contentItem(), QStringLiteral("openPanelEntries"));
        QVERIFY(entries);
        QTRY_COMPARE_WITH_TIMEOUT(entries->property("count").toInt(), 2, velvane::testing::kHangBoundMs);
        regrab(scene, QStringLiteral("save-panel"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QQuickItem* overlay = scene.window->contentItem();
        auto* name = findNamedItem(overlay, QStringLiteral("openPanelName"));
        auto* path = findNamedItem(overlay, QStringLiteral("openPanelPath"));
        QVERIFY(name && name->isVisible() && path && path->isVisible());
        QCOMPARE(name->property("text").toString(), QStringLiteral("velvane-party-log-2026-03-07-2.txt"));
        QCOMPARE(path->property("text").toString(), home + QStringLiteral("/Downloads"));
        QVERIFY(name->hasActiveFocus());
        // Dark: the panel's fill around the title, white title text.
        auto* title = findNamedItem(overlay, QStringLiteral("openPanelTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Export party log"));
        QVERIFY2(qGray(scene.image.pixel(title->mapToScene(QPointF(-8, 0)).toPoint())) < 60, "a dark panel");
        QVERIFY2(countPixelsIn(scene, title, [](const QColor& c) { return qGray(c.rgb()) > 230; }) > 0, "white title");
        QCOMPARE(findNamedItem(overlay, QStringLiteral("openPanelChoose"))->property("text").toString(),
                 QStringLiteral("Save"));
        // Every control of the panel named, in the order Tab takes them.
        const AccessibilityReport report = walkAccessibility(findNamedItem(overlay, QStringLiteral("openPanelTitle"))->parentItem());
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(QLatin1Char('\n'))));
        QStringList names;
        for (const AccessibleControl& control : report.controls) names.append(control.name);
        QCOMPARE(names.mid(0, 4), (QStringList{QStringLiteral("Enclosing folder"), QStringLiteral("Path"),
                                              QStringLiteral("Save as"), QStringLiteral("Folder contents")}));
        QCOMPARE(names.mid(names.size() - 2), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Save")}));
        details->saveRejected();
    }

    // The click-track row while the click plays: "Stop", the green dot, "Playing".
    void clickPanel() {
        publish([](HostPublishedState& s) {
            fillClickDashboard(s, kScreenClock);
            s.party.isPlaying = true;
        });
        const OffscreenScene scene = renderDocument(QStringLiteral("click-panel"), QStringLiteral(R"(
            import QtQuick
            import Velvane as V
            import Velvane.Panels as P
            Rectangle {
                id: root
                required property V.HostModel host
                color: P.Palette.background
                implicitWidth: 900
                implicitHeight: panel.implicitHeight + 36
                V.ClickTrackPanel {
                    id: panel
                    x: 18; y: 18; width: root.width - 36
                    details: root.host.detailsPane
                }
            })"), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(textOf(scene, QStringLiteral("clickToggleButton")), QStringLiteral("Stop"));
        QCOMPARE(textOf(scene, QStringLiteral("clickStateText")), QStringLiteral("Playing"));
        QCOMPARE(textOf(scene, QStringLiteral("clickTrackLine")),
                 QStringLiteral("Start click track at host time T \u00B7 4/4 at 60 BPM"));
        QCOMPARE(hex(centreOf(scene, QStringLiteral("clickStateDot"))), QStringLiteral("#30E37A"));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("clickToggleButton"))), QStringLiteral("#FFFFFF"));
        checkAccessibility(scene, {QStringLiteral("Stop")});
    }

    // The Settings view's tabs: General with a port, Audio with a missing and a present track,
    // Sync & Connection for the host and for the DJ role.
    void settings_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("dj");
        QTest::newRow("settings-general") << QStringLiteral("settings-general") << 0 << false;
        QTest::newRow("settings-audio") << QStringLiteral("settings-audio") << 1 << false;
        QTest::newRow("settings-sync-host") << QStringLiteral("settings-sync-host") << 2 << false;
        QTest::newRow("settings-sync-dj") << QStringLiteral("settings-sync-dj") << 2 << true;
    }

    void settings() {
        QFETCH(QString, screen);
        QFETCH(int, tab);
        QFETCH(bool, dj);
        const QString present = QDir(artifactsTemp()).filePath(QStringLiteral("Present.mp3"));
        QFile(present).open(QIODevice::WriteOnly);
        hostCommands_.savedName = "Friday on the roof";
        hostCommands_.libraryLabel = "Songs \u00B7 12 songs";
        publish([&](HostPublishedState& s) {
            s.party.port = 49152;
            s.party.testTracks = {{guestNumbered(801, {}).id, "/nonexistent/Gone.mp3", "Gone"},
                                  {guestNumbered(802, {}).id, present.toStdString(), "Present"}};
        });
        if (dj) app_->chooseDJ();
        OffscreenScene scene = renderDocument(screen, QStringLiteral(R"(
            import QtQuick
            import Velvane as V
            V.SettingsView { width: 540; height: 420 })"), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QVERIFY(QMetaObject::invokeMethod(scene.item, "load"));
        findNamedItem(scene.item, QStringLiteral("settingsTabs"))->setProperty("currentIndex", tab);
        regrab(scene, screen);
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(scene.image.size(), QSize(540, 420));
        QCOMPARE(hex(scene.image.pixel(530, 410)), QStringLiteral("#111111"));
        const QStringList tabs{QStringLiteral("General"), QStringLiteral("Audio"), QStringLiteral("Sync & Connection")};
        QStringList names = tabs;
        if (tab == 0) {
            QCOMPARE(textOf(scene, QStringLiteral("defaultPartyNameField")), QStringLiteral("Friday on the roof"));
            QCOMPARE(textOf(scene, QStringLiteral("serviceLine")), QStringLiteral("_velvane._udp \u00B7 UDP 49152"));
            QCOMPARE(textOf(scene, QStringLiteral("opusBitrateLabel")), QStringLiteral("144 kbps CBR"));
            QCOMPARE(textOf(scene, QStringLiteral("codecNote")),
                     QStringLiteral("Opus is the default \u2014 smaller packets on party Wi-Fi. PCM is uncompressed if "
                                    "you need it."));
            QCOMPARE(hex(edgeOf(scene, QStringLiteral("codecPickerSegment0"))), QStringLiteral("#FFFFFF"));
            names += {QStringLiteral("Default party name"), QStringLiteral("Codec, Opus"), QStringLiteral("Codec, PCM"),
                      QStringLiteral("Opus bitrate")};
        } else if (tab == 1) {
            auto* gone = findNamedItem(scene.item, QStringLiteral("testTrackRow0"));
            auto* kept = findNamedItem(scene.item, QStringLiteral("testTrackRow1"));
            QVERIFY(gone && kept);
            QVERIFY(findNamedItem(gone, QStringLiteral("testTrackMissing"))->isVisible());
            QVERIFY(!findNamedItem(kept, QStringLiteral("testTrackMissing"))->isVisible());
            QVERIFY(pixelsLike(scene, QStringLiteral("testTrackMissing"), QColor(0xFF, 0x9F, 0x0A), 60) > 0);
            QCOMPARE(textOf(gone, QStringLiteral("testTrackNameField")), QStringLiteral("Gone"));
            QCOMPARE(textOf(scene, QStringLiteral("settingsBufferDelayLabel")), QStringLiteral("750 ms"));
            QCOMPARE(textOf(scene, QStringLiteral("settingsLibraryLabel")), QStringLiteral("Songs \u00B7 12 songs"));
            names += {QStringLiteral("Move Gone"),
                      QStringLiteral("Name"),
                      QStringLiteral("Remove Gone"),
                      QStringLiteral("Move Present"),
                      QStringLiteral("Name"),
                      QStringLiteral("Remove Present"),
                      QStringLiteral("Add Test Track\u2026"),
                      QStringLiteral("Recalculate headphone delay"),
                      QStringLiteral("Buffer delay"),
                      QStringLiteral("Choose folder\u2026")};
        } else if (dj) {
            QCOMPARE(textOf(scene, QStringLiteral("syncDelayLine")), QStringLiteral("DJ booth \u2014 live capture"));
            QVERIFY(!findNamedItem(scene.item, QStringLiteral("syncToolsSection_This computer")));
            names += {QStringLiteral("Reconnect"), QStringLiteral("Restart audio"),
                      QStringLiteral("Switch to safe source"), QStringLiteral("Copy diagnostics")};
        } else {
            QCOMPARE(textOf(scene, QStringLiteral("syncDelayLine")),
                     QStringLiteral("0.0 ms \u00B7 Default output \u00B7 Not measured yet"));
            names += {QStringLiteral("Resync myself as listener"),
                      QStringLiteral("Recalculate headphone delay"),
                      QStringLiteral("Reconnect"),
                      QStringLiteral("Restart audio"),
                      QStringLiteral("Resync everyone"),
                      QStringLiteral("Switch to safe source"),
                      QStringLiteral("Copy diagnostics")};
        }
        if (tab == 2) {
            // The tools are the form's plain buttons: the action's title alone, no symbol, at
            // their natural width on the form's raised fill.
            for (const char* action : {"reconnect", "restartAudio", "copyDiagnostics"}) {
                auto* button = findNamedItem(scene.item, QStringLiteral("syncTool_") + QLatin1String(action));
                QVERIFY2(button && button->isVisible(), action);
                QVERIFY2(QString::fromLatin1(button->metaObject()->className()).startsWith(QLatin1String("FormButton")),
                         button->metaObject()->className());
                QVERIFY2(button->width() < 240, action);
                auto* label = qobject_cast<QQuickItem*>(button->property("contentItem").value<QObject*>());
                QVERIFY(label);
                QCOMPARE(label->property("text").toString(), button->property("text").toString());
                QVERIFY(label->childItems().isEmpty());
            }
        }
        checkAccessibility(findNamedItem(scene.item, QStringLiteral("settingsTabs")), tabs);
        checkAccessibility(currentPage(scene, tab), QStringList(names.mid(3)));
    }

    // Every award and two high-score heroes, Light Keys white with dark green ink.
    void superlatives() {
        hostCommands_.superlatives = everySuperlative();
        publish([](HostPublishedState& s) {
            fillLiveDashboard(s, kScreenClock);
            s.party.showSuperlatives = true;
            for (std::size_t i = 0; i < 2; ++i)
                s.guests.guests[i].gameStats = velvane::protocol::MiniGameStatsSummary{};
        });
        const OffscreenScene scene = renderDocument(QStringLiteral("superlatives"), QStringLiteral(R"(
            import QtQuick
            import Velvane as V
            import Velvane.Panels as P
            Rectangle {
                id: root
                required property V.HostModel host
                color: P.Palette.background
                width: 1280; height: 800
                V.HostSuperlativesView {
                    anchors.fill: parent
                    model: root.host.superlatives
                }
            })"), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(textOf(scene, QStringLiteral("superlativesTitle")), QStringLiteral("Party Superlatives"));
        QCOMPARE(textOf(scene, QStringLiteral("superlativesSubtitle")), QStringLiteral("2 guests checked in"));
        QVERIFY(!findNamedItem(scene.item, QStringLiteral("superlativesWaiting"))->isVisible());
        QCOMPARE(hex(scene.image.pixel(4, 4)), hex(darkened(Palette::background())));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("superlativesCard"))), QStringLiteral("#1F1F1F"));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("lobbyLegendCard"))), QStringLiteral("#FF2D55"));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("heroCard0"))), QStringLiteral("#FF2D55"));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("heroCard1"))), QStringLiteral("#FFFFFF"));
        auto* lightKeys = findNamedItem(scene.item, QStringLiteral("heroCard1"));
        QCOMPARE(textOf(lightKeys, QStringLiteral("heroHeading")), QStringLiteral("LIGHT KEYS"));
        QVERIFY2(pixelsLike(scene, QStringLiteral("heroCard1"), Palette::greenInk(), 40) > 0, "dark green ink");
        QVERIFY(pixelsLike(scene, QStringLiteral("heroCard1"), Qt::white, 0) > 0);
        // Tryhard with Rage Quitter, One and Done with Specialist, Speedrunner alone.
        for (const auto& [row, cards] : {std::pair{"awardRow0", 2}, {"awardRow1", 2}, {"awardRow2", 1}}) {
            auto* item = findNamedItem(scene.item, QString::fromLatin1(row));
            QVERIFY2(item, row);
            int shown = 0;
            for (auto* child : item->childItems()) shown += child->objectName() == QLatin1String("awardCard") ? 1 : 0;
            QCOMPARE(shown, cards);
        }
        QVERIFY(!findNamedItem(scene.item, QStringLiteral("awardRow3")));
        checkAccessibility(scene, {QStringLiteral("Close superlatives"), QStringLiteral("Done")});
        hostCommands_.superlatives = {};
    }

    // 10,000 guests with the hostile names in the table, and hostile winners on the sheet:
    // drawn literally, built lazily; how long opening took is printed.
    void hostileDetailsAndSuperlatives() {
        auto guests = hostileGuests(10'000);
        publish([&](HostPublishedState& s) {
            fillDetailsPane(s, kScreenClock);
            s.guests.guests = guests;
            s.party.showSuperlatives = true;
        });
        // Opening: building the scene and drawing its first frame (the PNG is written after).
        QElapsedTimer opening;
        opening.start();
        OffscreenScene scene = renderSceneDocument(engine_, detailsDocument(), QSize(), hostProperties());
        const qint64 openMs = opening.elapsed();
        if (scene.ok())
            scene.error = writePng(scene.image, kArtifacts + QStringLiteral("/screens/details-pane-hostile.png"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        auto* rows = findNamedItem(scene.item, QStringLiteral("guestTableRows"));
        QVERIFY(rows);
        QCOMPARE(rows->property("count").toInt(), 10'000);
        auto* content = qvariant_cast<QQuickItem*>(rows->property("contentItem"));
        QVERIFY(content);
        QVERIFY2(content->childItems().size() < 60, qPrintable(QString::number(content->childItems().size())));
        for (int i = 0; i < 5; ++i) {
            auto* row = findNamedItem(scene.item, QStringLiteral("guestRow%1").arg(i));
            QVERIFY(row);
            const auto& guest = guests[std::size_t(i)];
            QCOMPARE(textOf(row, QStringLiteral("guestName")),
                     velvane::viewmodel::shownText(velvane::engine::guestDisplayName(guest.name, guest.id)));
        }
        std::printf("details pane with 10000 hostile guests opened in %lld ms\n", static_cast<long long>(openMs));

        auto superlatives = everySuperlative();
        const auto& names = hostileNames();
        superlatives.lobbyLegend->winner = names[0].name;
        superlatives.highScoreHeroes[1].winner = names[1].name;
        superlatives.speedrunner->winner = names[2].name;
        hostCommands_.superlatives = superlatives;
        hostState_.publish(StateGroup::guests, [](HostPublishedState&) {});
        settle();
        QElapsedTimer sheet;
        sheet.start();
        OffscreenScene sheetScene = renderSceneDocument(engine_, QStringLiteral(R"(
            import QtQuick
            import Velvane as V
            V.HostSuperlativesView {
                id: sheet
                required property V.HostModel host
                width: 1280; height: 800
                model: sheet.host.superlatives
            })"),
                                                        QSize(), hostProperties());
        std::printf("superlatives with hostile winners opened in %lld ms\n", static_cast<long long>(sheet.elapsed()));
        if (sheetScene.ok()) {
            sheetScene.error =
                writePng(sheetScene.image, kArtifacts + QStringLiteral("/screens/superlatives-hostile.png"));
        }
        QVERIFY2(sheetScene.ok(), qPrintable(sheetScene.error));
        QCOMPARE(
            textOf(findNamedItem(sheetScene.item, QStringLiteral("lobbyLegendCard")), QStringLiteral("awardWinner")),
            velvane::viewmodel::shownText(names[0].name));
        QCOMPARE(textOf(findNamedItem(sheetScene.item, QStringLiteral("heroCard1")), QStringLiteral("heroWinner")),
                 velvane::viewmodel::shownText(names[1].name));
        hostCommands_.superlatives = {};
    }

    // The walker itself: a control without a name, or without a control role, is reported;
    // decoration is not.
    void walkerReportsUnnamedControls() {
        QQmlComponent component(&engine_);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            Item {
                width: 200; height: 200
                Rectangle { width: 10; height: 10; color: "red" }
                Text { text: "decoration" }
                Button { objectName: "unnamed" }
                Item { objectName: "tabStop"; activeFocusOnTab: true; width: 10; height: 10 }
                Rectangle { objectName: "clickable"; width: 10; height: 10; MouseArea { anchors.fill: parent } }
                Button { objectName: "named"; text: "Named" }
            })",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        const AccessibilityReport report = walkAccessibility(qobject_cast<QQuickItem*>(root.get()));
        QCOMPARE(report.controls.size(), 4);
        const QString problems = report.problems.join(QLatin1Char('\n'));
        QVERIFY2(problems.contains(QStringLiteral("unnamed: no accessible name")), qPrintable(problems));
        QVERIFY2(problems.contains(QStringLiteral("tabStop: no control role")), qPrintable(problems));
        QVERIFY2(problems.contains(QStringLiteral("clickable: no control role")), qPrintable(problems));
        QVERIFY2(!problems.contains(QStringLiteral("/named:")), qPrintable(problems));
    }

private:
    // Draws the scene again after a change, and saves it under `name`.
    static void regrab(OffscreenScene& scene, const QString& name) {
        velvane::testing::regrab(scene, screenPath(kArtifacts, name));
    }

    // The details pane on a panel, as the dashboard's pane holds it.
    static QString detailsDocument() {
        return QStringLiteral(R"(
            import QtQuick
            import Velvane as V
            import Velvane.Panels as P
            Rectangle {
                id: root
                required property V.HostModel host
                color: P.Palette.background
                implicitWidth: 1192
                implicitHeight: pane.implicitHeight + 32
                V.DetailsPane {
                    id: pane
                    x: 16; y: 16
                    width: root.width - 32
                    host: root.host
                }
            })");
    }

    // The Settings view's page of a tab.
    static QQuickItem* currentPage(const OffscreenScene& scene, int tab) {
        const char* pages[] = {"generalPage", "audioPage", "syncPage"};
        return findNamedItem(scene.item, QString::fromLatin1(pages[tab]));
    }

    static QString artifactsTemp() {
        const QString folder = kArtifacts + QStringLiteral("/tmp");
        QDir().mkpath(folder);
        return folder;
    }

    // A colour under the overlays' black backdrop at 0.55.
    static QRgb darkened(const QColor& colour) {
        const auto under = [](int c) { return qRound(c * 0.45); };
        return qRgb(under(colour.red()), under(colour.green()), under(colour.blue()));
    }

    static qreal top(const OffscreenScene& scene, const char* name) {
        auto* item = findNamedItem(scene.item, QString::fromLatin1(name));
        return item ? item->mapToScene(QPointF(0, 0)).y() : -1;
    }
    static qreal bottom(const OffscreenScene& scene, const char* name) {
        auto* item = findNamedItem(scene.item, QString::fromLatin1(name));
        return item ? item->mapToScene(QPointF(0, item->height())).y() : -1;
    }

    // What the setup page always shows: the texts, the white field and button, the stripes.
    static void checkSetupForm(const OffscreenScene& scene) {
        auto text = [&](const char* name) {
            auto* item = findNamedItem(scene.item, QString::fromLatin1(name));
            return item ? item->property("text").toString() : QString();
        };
        QCOMPARE(text("setupTitle"), QStringLiteral("Name tonight\u2019s party."));
        QCOMPARE(text("setupNote"), QStringLiteral("Guests see this as the Bonjour name. If another Velvane host is "
                                                   "already using it, we add (2), (3)\u2026"));
        QCOMPARE(text("partyNameField"), QStringLiteral("Friday on the roof"));
        QCOMPARE(text("startPartyButton"), QStringLiteral("START PARTY"));
        auto* panel = findNamedItem(scene.item, QStringLiteral("setupJoinPanel"));
        QVERIFY(panel);
        QCOMPARE(panel->width(), qreal(layout::joinPanelWidth));
        QCOMPARE(panel->property("partyName").toString(), QStringLiteral("Friday on the roof"));
        QCOMPARE(panel->property("joinCode").toString(), QString());
        QCOMPARE(panel->property("joinPayload").toString(), QString());

        QCOMPARE(hex(scene.image.pixel(4, 4)), QStringLiteral("#111111"));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("partyNameField"))), QStringLiteral("#FFFFFF"));
        QVERIFY2(pixelsLike(scene, QStringLiteral("partyNameField"), Qt::black) > 0, "the name is drawn in black");
        QCOMPARE(hex(fillOf(scene, QStringLiteral("startPartyButton"))), QStringLiteral("#FFFFFF"));
        QVERIFY2(pixelsLike(scene, QStringLiteral("startPartyButton"), Qt::black) > 0, "the label is drawn in black");
        QCOMPARE(hex(centreOf(scene, QStringLiteral("stripe0"))), QStringLiteral("#FF2D55"));
        QCOMPARE(hex(centreOf(scene, QStringLiteral("stripe1"))), QStringLiteral("#30E37A"));
        QCOMPARE(hex(centreOf(scene, QStringLiteral("stripe2"))), QStringLiteral("#2F7BFF"));
        // The form and the join panel, the window's margin from the edges and a column gap apart.
        const QPointF panelAt = panel->mapToScene(QPointF(0, 0));
        QCOMPARE(panelAt.x() + layout::joinPanelWidth, 1280.0 - layout::windowMargin);
        QCOMPARE(panelAt.y(), qreal(layout::windowMargin));
        auto* form = findNamedItem(scene.item, QStringLiteral("setupForm"));
        QVERIFY(form);
        QCOMPARE(form->mapToScene(QPointF(form->width(), 0)).x() + layout::columnGap, panelAt.x());
    }

    // Publishes every group and lets the model take the turn's notices.
    template <class Fn>
    void publish(Fn&& edit) {
        using velvane::engine::StateGroup;
        hostState_.publish(StateGroup::party, edit);
        for (const auto group :
             {StateGroup::channels, StateGroup::guests, StateGroup::djs, StateGroup::logs, StateGroup::status}) {
            hostState_.publish(group, [](velvane::engine::HostPublishedState&) {});
        }
        QCoreApplication::processEvents();
    }

    OffscreenScene renderDocument(const QString& name, const QString& document, const QVariantMap& properties = {}) {
        return renderSavedDocument(engine_, document, screenPath(kArtifacts, name), QSize(), properties);
    }

    // The host model as the root's required property `host`.
    QVariantMap hostProperties() const {
        return {{QStringLiteral("host"), QVariant::fromValue(static_cast<QObject*>(hostModel_.get()))}};
    }

    // A page of the module "Velvane"; the host window gets the host model.
    OffscreenScene render(const QString& name, const QString& type, QSize size) {
        OffscreenScene scene = renderScene(engine_, QStringLiteral("Velvane"), type, size,
                                           type == QLatin1String("HostView") ? hostProperties() : QVariantMap());
        if (scene.ok()) {
            const QString error = writePng(scene.image, screenPath(kArtifacts, name));
            if (!error.isEmpty()) scene.error = error;
        }
        return scene;
    }

    std::unique_ptr<velvane::app::QtMainThread> main_;  // made once the application exists
    HostStateFixture hostState_;
    RecordingHostCommands hostCommands_;
    ScriptedControlsPort controls_;
    std::unique_ptr<velvane::app::HostModel> hostModel_;
    std::unique_ptr<velvane::app::AppController> app_;
    QQmlEngine engine_;  // first to go: its singletons read the controller and the model
};

int main(int argc, char** argv) {
    prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    HostWindowScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "host_window_screens_test.moc"
