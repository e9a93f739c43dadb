// The main road as a user walks it, offscreen: the application's own main window over the real
// host engine and network core (listening on loopback), a scripted phone as the guest, and a
// 1 kHz tone stored as a test track before launch. Each step saves a screenshot under
// test-artifacts/screens/road-NN-*.png, walks the window for accessibility and probes a few
// texts and pixels. A 10 ms probe timer measures the longest stall of the GUI thread's event
// loop; the run prints it with the GUI thread's CPU time (figures, not assertions).

// The engine's headers come before Qt's, whose `emit` keyword they would meet.
#include "engine/engine_environment.h"
#include "engine/host_engine.h"
#include "engine/published_state.h"
#include "platform/helpers/hang_bound.h"
#include "engine/test_track_registry.h"
#include "engine/helpers/sources_guest.h"

#include "app/shell/app_controller.h"
#include "app/helpers/loopback_host.h"
#include "app/shell/engine_role_commands.h"
#include "app/host_window/host_model.h"
#include "app/common/host_model_ports.h"
#include "app/dj_page/dj_page_model.h"
#include "app/dj_page/dj_page_model_ports.h"
#include "app/shell/window_sizer.h"
#include "viewmodel/window_values.h"
#include "network/helpers/scripted_peer.h"
#include "network/socket_address.h"
#include "panels/join_panel_text.h"
#include "platform/user_defaults.h"
#include "ui/helpers/accessibility_walker.h"
#include "ui/helpers/offscreen_render.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>

Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

using namespace std::chrono_literals;
using velvane::engine::HostPartyPhase;
using velvane::engine::HostPublishedState;
using velvane::protocol::VelvaneMessage;
using velvane::testing::findNamedItem;

namespace {

const QString kArtifacts = QStringLiteral(VELVANE_TEST_ARTIFACTS_DIR);
constexpr char kTrackName[] = "Road tone";
// Bounds a hang only: each wait ends as soon as what it waits for is there.
constexpr int kDeadlineMs = velvane::testing::kHangBoundMs;

QString hex(QRgb pixel) { return QColor::fromRgb(pixel).name(QColor::HexRgb).toUpper(); }

// 16-bit stereo 48 kHz, a 1 kHz sine at half scale.
void writeToneWav(const std::string& path, int seconds) {
    const std::uint32_t frames = 48000u * static_cast<std::uint32_t>(seconds);
    const std::uint32_t dataBytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0));
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v));
    }
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The role moves of the application's engines, counting the host engine's preparations.
class CountingRoleCommands final : public velvane::app::RoleCommands {
public:
    explicit CountingRoleCommands(velvane::app::EngineRoleCommands& engines) : engines_(engines) {}
    void prepareHost() override {
        ++prepared;
        engines_.prepareHost();
    }
    void newParty() override { engines_.newParty(); }
    void startDJ() override { engines_.startDJ(); }
    void stopDJ() override { engines_.stopDJ(); }
    bool partyLive() const override { return engines_.partyLive(); }
    int prepared = 0;

private:
    velvane::app::EngineRoleCommands& engines_;
};

// The GUI thread's longest gap between two ticks of a 10 ms timer, and its CPU time, both
// leaving out the spans the test itself blocks the thread (grabs, the QR decoder, the FFT).
class StallProbe {
public:
    StallProbe() {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        clock_.start();
        last_ = clock_.nsecsElapsed();
        cpuStart_ = threadCpuMs();
        timer_.start();
    }
    void pause() {
        tick();
        paused_ = true;
        pausedCpuStart_ = threadCpuMs();
    }
    void resume() {
        paused_ = false;
        pausedCpuMs_ += threadCpuMs() - pausedCpuStart_;
        last_ = clock_.nsecsElapsed();
    }
    // Names what the road does from now on, for the report of where the longest stall fell.
    void mark(QString what) { doing_ = std::move(what); }
    [[nodiscard]] const QString& longestDuring() const { return longestDuring_; }
    [[nodiscard]] double longestStallMs() const { return static_cast<double>(longest_) / 1e6 - 10.0; }
    [[nodiscard]] double cpuMs() const { return threadCpuMs() - cpuStart_ - pausedCpuMs_; }
    [[nodiscard]] double wallMs() const { return static_cast<double>(clock_.elapsed()); }

private:
    void tick() {
        if (paused_) return;
        const qint64 now = clock_.nsecsElapsed();
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestDuring_ = doing_;
        }
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    QString doing_ = QStringLiteral("at launch");
    QString longestDuring_;
    bool paused_ = false;
    double cpuStart_ = 0, pausedCpuStart_ = 0, pausedCpuMs_ = 0;
};

// Blocking work of the test's own, kept out of the stall figure.
class TestWork {
public:
    explicit TestWork(StallProbe& probe) : probe_(probe) { probe_.pause(); }
    ~TestWork() { probe_.resume(); }

private:
    StallProbe& probe_;
};

// The scripted phone: its datagrams are read on the GUI thread's event loop as they come, audio
// joined into frames.
class RoadGuest {
public:
    explicit RoadGuest(std::uint16_t port) {
        peer.target(port);
        notifier_ = std::make_unique<QSocketNotifier>(peer.fd(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    void drain() {
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            const ssize_t n = ::recv(peer.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) return;
            ++datagrams;
            for (auto& message : VelvaneMessage::decodeAll({buffer.data(), static_cast<std::size_t>(n)})) {
                if (const auto* audio = message.as<VelvaneMessage::Audio>()) {
                    if (auto frame = reassembler_.add(audio->packet, 0)) frames.push_back(std::move(*frame));
                } else if (const auto* live = message.as<VelvaneMessage::HostChannelsLive>()) {
                    channelsLive.push_back(live->channelsLive);
                }
            }
        }
    }

    velvane::network::testing::ScriptedPeer peer{"127.0.0.1"};
    std::vector<velvane::protocol::VelvaneAudioFrame> frames;
    std::vector<std::uint8_t> channelsLive;  // each live-channel mask the host announced
    std::size_t datagrams = 0;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    velvane::protocol::FrameReassembler reassembler_;
};

// Whether a UDP socket can take the port on loopback (no one listens there any more).
bool portIsFree(std::uint16_t port) {
    auto address = velvane::network::sockaddrFromHostPort("127.0.0.1", port);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), velvane::network::sockaddrLength(*address)) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

class MainRoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QAccessible::setActive(true);
        engines_ = std::make_unique<velvane::app::EngineRoleCommands>([this](velvane::engine::HostEngineEnvironment& env) {
            // The network core on loopback, unpublished; no sound server, Wi-Fi or capture; the
            // machine's address is the test's to set.
            velvane::testing::useLoopbackWithoutDevices(env);
            env.localIPv4 = [this] { return address_; };
        });
        commands_ = std::make_unique<CountingRoleCommands>(*engines_);
        controller_ = std::make_unique<velvane::app::AppController>(nullptr);
        controller_->restartFlow(commands_.get());
        velvane::app::AppController::install(controller_.get());
        hostPort_ = std::make_unique<velvane::app::HostEnginePort>(engines_->host());
        hostModel_ = std::make_unique<velvane::app::HostModel>(engines_->mainQueue(), *hostPort_, *hostPort_);
        hostModel_->setChannelControls(hostPort_.get());
        djPort_ = std::make_unique<velvane::app::DJEnginePort>(engines_->dj());
        djModel_ = std::make_unique<velvane::app::DJPageModel>(engines_->mainQueue(), *djPort_, *djPort_);
        QObject::connect(hostModel_.get(), &velvane::app::HostModel::partyChanged, controller_.get(), [this] {
            controller_->setFocusedChannel(velvane::viewmodel::channelFromNumber(hostModel_->party().focusedChannel));
        });

        qml_ = std::make_unique<QQmlApplicationEngine>();
        qml_->addImportPath(QStringLiteral("qrc:/"));
        // The window's models, as the application hands them over.
        qml_->setInitialProperties({{QStringLiteral("hostModel"), QVariant::fromValue(static_cast<QObject*>(hostModel_.get()))},
                                    {QStringLiteral("djModel"), QVariant::fromValue(static_cast<QObject*>(djModel_.get()))}});
        qml_->load(QUrl(QStringLiteral("qrc:/Velvane/Main.qml")));
        QVERIFY(!qml_->rootObjects().isEmpty());
        window_ = qobject_cast<QQuickWindow*>(qml_->rootObjects().first());
        QVERIFY(window_);
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        probe_.start();
    }

    void cleanupTestCase() {
        std::printf("main road: longest GUI stall %.1f ms (%s); GUI thread CPU %.0f ms over %.0f ms\n",
                    probe_.longestStallMs(), qPrintable(probe_.longestDuring()), probe_.cpuMs(), probe_.wallMs());
        guest_.reset();
        qml_.reset();
        djModel_.reset();
        djPort_.reset();
        hostModel_.reset();
        hostPort_.reset();
    }

    void road() {
        // 1. The role chooser.
        QTRY_COMPARE_WITH_TIMEOUT(roleViewSize(), QSize(520, 472), kDeadlineMs);
        QCOMPARE(text("chooserTitle"), QStringLiteral("Velvane"));
        QVERIFY(visible("stripe0") && visible("stripe1") && visible("stripe2"));
        QVERIFY(visible("hostButton") && visible("djButton"));
        step("road-01-chooser");
        QCOMPARE(hex(pixelAt(QPoint(4, roleViewTop() + 4))), QStringLiteral("#111111"));
        QCOMPARE(hex(centreOf("stripe0")), QStringLiteral("#FF2D55"));

        // 2. "Host a party": the setup page with the draft name in the focused field.
        click("hostButton");
        QTRY_VERIFY_WITH_TIMEOUT(item("partyNameField") && item("partyNameField")->hasActiveFocus(), kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(!engineState().party.draftPartyName.empty(), kDeadlineMs);
        const QString draft = QString::fromStdString(engineState().party.draftPartyName);
        QTRY_COMPARE_WITH_TIMEOUT(text("partyNameField"), draft, kDeadlineMs);
        QCOMPARE(text("startPartyButton"), QStringLiteral("START PARTY"));
        QVERIFY(visible("storeQrBlock"));
        QTRY_COMPARE_WITH_TIMEOUT(roleViewSize(), QSize(1280, 800), kDeadlineMs);
        step("road-02-setup");

        // 3. Return starts the party.
        QTest::keyClick(window_, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(engineState().party.partyPhase == HostPartyPhase::live && engineState().party.port > 0,
                                 kDeadlineMs);
        port_ = static_cast<std::uint16_t>(engineState().party.port);
        QTRY_COMPARE_WITH_TIMEOUT(text("partyTitle"), QStringLiteral("Tonight's party \u00B7 0 in"), kDeadlineMs);
        QCOMPARE(text("endPartyButton"), QStringLiteral("End party"));
        QVERIFY(!portIsFree(port_));
        step("road-03-live");
        QCOMPARE(hex(fillOf("endPartyButton")), QStringLiteral("#FF2D55"));

        // 4. A guest says hello.
        guest_ = std::make_unique<RoadGuest>(port_);
        guest_->peer.hello("Road phone", 2);
        QTRY_COMPARE_WITH_TIMEOUT(text("partyTitle"), QStringLiteral("Tonight's party \u00B7 1 in"), kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(text("lobbyLine"), QStringLiteral("1 picking a channel"), kDeadlineMs);
        QVERIFY(!visible("outdatedGuestsLine"));
        step("road-04-guest");

        // 5. "How to join": without an address no code; with a private one the code and a QR
        //    that reads back as the engine's payload.
        click("howToJoinButton");
        QTRY_VERIFY_WITH_TIMEOUT(visible("overlayJoinPanel"), kDeadlineMs);
        QVERIFY(!velvane::engine::joinCode(engineState()));
        QVERIFY(item("overlayJoinPanel")->property("joinCode").toString().isEmpty());
        QVERIFY(!visible("joinCodeText"));
        QVERIFY(!visible("joinQrBlock"));
        step("road-05-join-no-address");
        address_ = "10.77.0.5";  // read again at the engine's next metrics tick
        QTRY_VERIFY_WITH_TIMEOUT(velvane::engine::joinCode(engineState()).has_value(), kDeadlineMs);
        const HostPublishedState live = engineState();
        const std::string code = *velvane::engine::joinCode(live);
        const std::string payload = *velvane::engine::joinPayload(live);
        QCOMPARE(payload, "velvane://10.77.0.5:" + std::to_string(port_));
        auto* panel = item("overlayJoinPanel");
        QTRY_COMPARE_WITH_TIMEOUT(panel->property("joinCode").toString(), QString::fromStdString(code), kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(panel->property("joinPayload").toString(), QString::fromStdString(payload), kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(text("joinCodeText"), QString::fromStdString(velvane::panels::shownJoinCode(code)),
                                  kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(visible("joinQrBlock"), kDeadlineMs);
        const QImage joinShot = step("road-05-join");
        QCOMPARE(decodeQr(joinShot, item("joinQrBlock"), QStringLiteral("road-05-join-qr")),
                 QByteArray::fromStdString(payload));
        click("gotItButton");
        QTRY_VERIFY_WITH_TIMEOUT(!item("overlayJoinPanel"), kDeadlineMs);

        // 6. "START RED": the chooser offers the computer's audio, Sync Check and the track.
        click(innerItem("startButton0", "startButton"));
        QTRY_COMPARE_WITH_TIMEOUT(text("chooserTitle"), QStringLiteral("What do you want to play on Red?"),
                                  kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(itemWithText(QStringLiteral("This computer\u2019s audio")) ||
                                     itemWithText(QStringLiteral("This computer's audio")),
                                 kDeadlineMs);
        QVERIFY(itemWithText(QStringLiteral("Sync Check")));
        QVERIFY(itemWithText(QString::fromLatin1(kTrackName)));
        step("road-06-chooser");

        // 7. The test track: red is live; the guest subscribes, reacts and hears the tone.
        guest_->peer.subscribe(0);
        click(itemWithText(QString::fromLatin1(kTrackName)));
        QTRY_COMPARE_WITH_TIMEOUT(text("statusText0"), QStringLiteral("\u25CF LIVE"), kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(text("sourceLine0"), QString::fromLatin1(kTrackName), kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(text("listenerCount0"), QStringLiteral("1"), kDeadlineMs);
        guest_->peer.send(VelvaneMessage::Reaction{guest_->peer.id(), 0, "\U0001F525"});
        QTRY_VERIFY_WITH_TIMEOUT(engineState().party.reactionSummary.total == 1, kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(!engineState().party.channelBubbles[velvane::protocol::VelvaneChannel::red].empty(),
                                 kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(shownBubbles("bubbleLayer0"), 1, kDeadlineMs);
        step("road-07-red-live");
        QCOMPARE(hex(edgeOf("channelCard0")), QStringLiteral("#FF2D55"));
        QTRY_VERIFY_WITH_TIMEOUT(guest_->frames.size() >= 60, kDeadlineMs);
        checkTone(guest_->frames);

        // 8. Red's headline opens its page; back returns to the dashboard.
        click("openChannel0");
        QTRY_COMPARE_WITH_TIMEOUT(hostModel_->party().focusedChannel, 0, kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(roleViewSize(), QSize(720, 820), kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(visible("channelBackButton"), kDeadlineMs);
        step("road-08-channel-page");
        click("channelBackButton");
        QTRY_COMPARE_WITH_TIMEOUT(hostModel_->party().focusedChannel, -1, kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(roleViewSize(), QSize(1280, 800), kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(visible("endPartyButton"), kDeadlineMs);

        // 9. "End party" shows the card; "Keep going" keeps the party.
        click("endPartyButton");
        QTRY_VERIFY_WITH_TIMEOUT(visible("endPartyFigures"), kDeadlineMs);
        QVERIFY2(text("endPartyFigures").startsWith(QStringLiteral("1 in now \u00B7 peak 1 \u00B7 ")),
                 qPrintable(text("endPartyFigures")));
        step("road-09-end-card");
        click("keepGoingButton");
        QTRY_VERIFY_WITH_TIMEOUT(!item("endPartyFigures"), kDeadlineMs);
        QCOMPARE(engineState().party.partyPhase, HostPartyPhase::live);
        const std::size_t heard = guest_->frames.size();
        QTRY_VERIFY_WITH_TIMEOUT(guest_->frames.size() >= heard + 10, kDeadlineMs);

        // 10. "End party", then the card's "End party": back to the chooser, the engine stopped.
        click("endPartyButton");
        QTRY_VERIFY_WITH_TIMEOUT(visible("confirmEndPartyButton"), kDeadlineMs);
        click("confirmEndPartyButton");
        QTRY_COMPARE_WITH_TIMEOUT(controller_->role(), QStringLiteral("choose"), kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(roleViewSize(), QSize(520, 472), kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(engineState().party.partyPhase != HostPartyPhase::live, kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(portIsFree(port_), kDeadlineMs);
        guest_->drain();
        const std::size_t datagramsAtEnd = guest_->datagrams;
        step("road-10-chooser");
        QCOMPARE(hex(pixelAt(QPoint(4, roleViewTop() + 4))), QStringLiteral("#111111"));
        QVERIFY(velvane::platform::UserDefaults::standard()
                    .string(std::string(velvane::app::kHostFrameKey))
                    .has_value());

        // 11. "Host a party" again: a fresh setup; the engine was prepared once.
        click("hostButton");
        QTRY_VERIFY_WITH_TIMEOUT(item("partyNameField") && item("partyNameField")->hasActiveFocus(), kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(engineState().party.partyPhase, HostPartyPhase::setup, kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(text("partyNameField"), QString::fromStdString(engineState().party.draftPartyName),
                                  kDeadlineMs);
        QCOMPARE(text("startPartyButton"), QStringLiteral("START PARTY"));
        step("road-11-setup-again");
        QCOMPARE(commands_->prepared, 1);
        guest_->drain();
        QCOMPARE(guest_->datagrams, datagramsAtEnd);
    }

    // The same states by keyboard alone: Tab to a control, Return to press it, Escape to close
    // the end card. Starts where the road ends, on a fresh setup page.
    void keyboardRoad() {
        // Back to the chooser by the end card, then "Host a party" and Return.
        QTRY_VERIFY_WITH_TIMEOUT(item("partyNameField") && item("partyNameField")->hasActiveFocus(), kDeadlineMs);
        QTest::keyClick(window_, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(engineState().party.partyPhase == HostPartyPhase::live && engineState().party.port > 0,
                                 kDeadlineMs);
        port_ = static_cast<std::uint16_t>(engineState().party.port);
        QTRY_VERIFY_WITH_TIMEOUT(visible("endPartyButton"), kDeadlineMs);
        QVERIFY(tabTo("endPartyButton"));
        QTest::keyClick(window_, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(visible("endPartyFigures"), kDeadlineMs);
        // Escape keeps the party.
        QTest::keyClick(window_, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!item("endPartyFigures"), kDeadlineMs);
        QCOMPARE(engineState().party.partyPhase, HostPartyPhase::live);
        QVERIFY(tabTo("endPartyButton"));
        QTest::keyClick(window_, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(visible("confirmEndPartyButton"), kDeadlineMs);
        QVERIFY(tabTo("confirmEndPartyButton"));
        QTest::keyClick(window_, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(controller_->role(), QStringLiteral("choose"), kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(roleViewSize(), QSize(520, 472), kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(engineState().party.partyPhase != HostPartyPhase::live, kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(portIsFree(port_), kDeadlineMs);

        // The chooser: Tab to "Host a party", Return; the setup page, Return starts again.
        QTRY_VERIFY_WITH_TIMEOUT(visible("hostButton"), kDeadlineMs);
        QVERIFY(tabTo("hostButton"));
        QTest::keyClick(window_, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(item("partyNameField") && item("partyNameField")->hasActiveFocus(), kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(roleViewSize(), QSize(1280, 800), kDeadlineMs);
        QTest::keyClick(window_, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(engineState().party.partyPhase, HostPartyPhase::live, kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(text("partyTitle"), QStringLiteral("Tonight's party \u00B7 0 in"), kDeadlineMs);
        QCOMPARE(commands_->prepared, 1);
    }

    // Leaving while the party runs, from where the keyboard road ends (a live party): closing
    // the window and Ctrl+Q ask with the end card, and "Keep going" (or Escape) keeps
    // everything; with Settings open, closing the window and "End party" end the party as the
    // dashboard's "End party" does (the phone told no channel is live, the party's end in the
    // day log, the port freed) and close every window of the application.
    void closingTheWindowMidParty() {
        QTRY_VERIFY_WITH_TIMEOUT(engineState().party.partyPhase == HostPartyPhase::live && engineState().party.port > 0,
                                 kDeadlineMs);
        port_ = static_cast<std::uint16_t>(engineState().party.port);
        guest_ = std::make_unique<RoadGuest>(port_);
        guest_->peer.hello("Road phone", 2);
        guest_->peer.subscribe(0);
        QTRY_COMPARE_WITH_TIMEOUT(text("partyTitle"), QStringLiteral("Tonight's party \u00B7 1 in"), kDeadlineMs);
        // Red keeps the road's track from the last party.
        engines_->host()->channels().startChannel(velvane::protocol::VelvaneChannel::red);
        QTRY_COMPARE_WITH_TIMEOUT(text("statusText0"), QStringLiteral("\u25CF LIVE"), kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(!guest_->frames.empty(), kDeadlineMs);
        QSignalSpy exiting(controller_.get(), &velvane::app::AppController::exiting);
        auto* settings = qobject_cast<QWindow*>(window_->property("settingsWindow").value<QObject*>());
        QVERIFY(settings);

        // The window's close asks; "Keep going" keeps the party, the stream and the window.
        window_->close();
        QTRY_VERIFY_WITH_TIMEOUT(visible("endPartyTitle"), kDeadlineMs);
        QCOMPARE(text("endPartyTitle"), QStringLiteral("End tonight\u2019s party?"));
        QCOMPARE(text("endPartyNote"), QStringLiteral("Guests will lose the stream, and Velvane Host will close."));
        QVERIFY(window_->isVisible());
        step("road-12-close-asks");
        waitForEndCardButtons();
        click("keepGoingButton");
        QTRY_VERIFY_WITH_TIMEOUT(!item("endPartyTitle"), kDeadlineMs);
        QCOMPARE(engineState().party.partyPhase, HostPartyPhase::live);
        QVERIFY(!controller_->quitAsked());
        QVERIFY(window_->isVisible());
        QVERIFY(!portIsFree(port_));
        std::size_t heard = guest_->frames.size();
        QTRY_VERIFY_WITH_TIMEOUT(guest_->frames.size() >= heard + 10, kDeadlineMs);

        // Ctrl+Q asks the same; Escape keeps the party.
        window_->requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(window_->isActive(), kDeadlineMs);
        QTest::keyClick(window_, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(visible("endPartyTitle"), kDeadlineMs);
        QTest::keyClick(window_, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!item("endPartyTitle"), kDeadlineMs);
        QCOMPARE(engineState().party.partyPhase, HostPartyPhase::live);
        QVERIFY(!controller_->quitAsked());
        // The dashboard's own "End party" card still says where the host goes next.
        click("endPartyButton");
        QTRY_VERIFY_WITH_TIMEOUT(visible("endPartyNote"), kDeadlineMs);
        QCOMPARE(text("endPartyNote"),
                 QStringLiteral("Guests will lose the stream. You\u2019ll go back to Host a party and Join as DJ."));
        waitForEndCardButtons();
        click("keepGoingButton");
        QTRY_VERIFY_WITH_TIMEOUT(!item("endPartyTitle"), kDeadlineMs);
        QCOMPARE(exiting.count(), 0);

        // With Settings open: the close asks in front of everything (Settings, which stays above
        // the main window, closes), and "End party" ends the party and every window.
        controller_->openSettings();
        QTRY_VERIFY_WITH_TIMEOUT(settings->isVisible(), kDeadlineMs);
        window_->close();
        QTRY_VERIFY_WITH_TIMEOUT(visible("confirmEndPartyButton"), kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(!settings->isVisible(), kDeadlineMs);
        heard = guest_->channelsLive.size();
        step("road-13-close-asks-with-settings");
        waitForEndCardButtons();
        click("confirmEndPartyButton");
        QTRY_COMPARE_WITH_TIMEOUT(exiting.count(), 1, kDeadlineMs);
        QCOMPARE(exiting.at(0).at(0).toString(), QStringLiteral("window closed"));
        QVERIFY(engineState().party.partyPhase != HostPartyPhase::live);
        QTRY_VERIFY_WITH_TIMEOUT(portIsFree(port_), kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(guest_->channelsLive.size() > heard, kDeadlineMs);
        QCOMPARE(guest_->channelsLive.back(), std::uint8_t{0});
        QTRY_VERIFY_WITH_TIMEOUT(!settings->isVisible(), kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), kDeadlineMs);
        QVERIFY2(dayLogText().contains(QRegularExpression(QStringLiteral("party end name=.* duration_s=\\d+ peak=1\\n"))),
                 qPrintable(dayLogText().right(300)));
        // Nothing asks or ends twice.
        QVERIFY(controller_->requestQuit(QStringLiteral("window closed")));
        QCOMPARE(exiting.count(), 1);
    }

private:
    // Every day-log file written so far, one after the other.
    static QString dayLogText() {
        QString text;
        const QDir folder(QFile::decodeName(qgetenv("VELVANE_LOG_DIR")));
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files)) {
            QFile log(file.filePath());
            if (log.open(QIODevice::ReadOnly)) text += QString::fromUtf8(log.readAll());
        }
        return text;
    }

    // --- The window ---
    QQuickItem* root() const { return window_->contentItem(); }

    // The named item that is shown (a closed popup's items are not).
    static QQuickItem* findVisible(QQuickItem* from, const QString& name) {
        if (!from || !from->isVisible()) return nullptr;
        if (from->objectName() == name) return from;
        for (QQuickItem* child : from->childItems()) {
            if (auto* found = findVisible(child, name)) return found;
        }
        return nullptr;
    }
    QQuickItem* item(const char* name) const { return findVisible(root(), QString::fromLatin1(name)); }
    QQuickItem* innerItem(const char* outer, const char* inner) const {
        return findVisible(item(outer), QString::fromLatin1(inner));
    }
    bool visible(const char* name) const { return item(name) != nullptr; }
    QString text(const char* name) const {
        auto* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }
    static QQuickItem* withText(QQuickItem* from, const QString& wanted) {
        if (!from || !from->isVisible()) return nullptr;
        // A button's own text (its label item carries the same text and is found after it).
        if (from->property("text").toString() == wanted && from->property("checkable").isValid()) return from;
        for (QQuickItem* child : from->childItems()) {
            if (auto* found = withText(child, wanted)) return found;
        }
        return nullptr;
    }
    QQuickItem* itemWithText(const QString& wanted) const { return withText(root(), wanted); }
    // The bubbles shown on a layer (its delegates, not the repeater that makes them).
    int shownBubbles(const char* layerName) const {
        auto* layer = item(layerName);
        if (!layer) return -1;
        int n = 0;
        for (QQuickItem* child : layer->childItems()) {
            n += child->objectName().startsWith(QStringLiteral("bubble")) && child->isVisible() ? 1 : 0;
        }
        return n;
    }
    QQuickItem* roleView() const { return findNamedItem(root(), QStringLiteral("roleView")); }
    QSize roleViewSize() const {
        auto* view = roleView();
        return view ? view->size().toSize() : QSize();
    }
    int roleViewTop() const { return int(roleView()->mapToScene(QPointF(0, 0)).y()); }

    void click(QQuickItem* target) {
        QVERIFY2(target, "nothing to click");
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre);
    }
    // The end card's two buttons stand side by side once laid out (until then they overlap, and
    // a click meant for "Keep going" could land on "End party").
    void waitForEndCardButtons() {
        QTRY_VERIFY_WITH_TIMEOUT(item("confirmEndPartyButton") && item("keepGoingButton") &&
                                     item("confirmEndPartyButton")->x() >=
                                         item("keepGoingButton")->x() + item("keepGoingButton")->width() &&
                                     item("keepGoingButton")->width() > 0,
                                 kDeadlineMs);
    }
    // Presses Tab until the named control has the keyboard (at most 40 presses).
    bool tabTo(const char* name) {
        for (int i = 0; i < 40; ++i) {
            if (auto* target = item(name); target && target->hasActiveFocus()) return true;
            QTest::keyClick(window_, Qt::Key_Tab);
            QCoreApplication::processEvents();
        }
        auto* target = item(name);
        return target && target->hasActiveFocus();
    }
    void click(const char* name) {
        QTRY_VERIFY2_WITH_TIMEOUT(item(name), name, kDeadlineMs);
        click(item(name));
    }

    // --- Screenshots and probes ---
    QImage step(const QString& name) {
        QImage image;
        {
            TestWork work(probe_);
            image = window_->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QString error =
                velvane::testing::writePng(image, kArtifacts + QStringLiteral("/screens/") + name + QStringLiteral(".png"));
            if (!error.isEmpty()) qWarning("%s", qPrintable(error));
            // The page and the popups over it (the menu bar is the platform's own).
            auto report = velvane::testing::walkAccessibility(roleView());
            for (QQuickItem* layer : root()->childItems()) {
                if (layer->inherits("QQuickOverlay")) report.problems += velvane::testing::walkAccessibility(layer).problems;
            }
            if (!report.problems.isEmpty()) {
                QTest::qFail(qPrintable(name + QStringLiteral(": ") + report.problems.join(QStringLiteral("; "))),
                             __FILE__, __LINE__);
            }
        }
        shot_ = image;
        probe_.mark(QStringLiteral("after ") + name);
        return image;
    }
    QRgb pixelAt(QPoint point) const { return shot_.pixel(point); }
    QRgb centreOf(const char* name) const {
        auto* found = item(name);
        if (!found) return 0;
        return shot_.pixel(found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint());
    }
    // A few points inside the left edge at the vertical middle: the fill beside any label.
    QRgb fillOf(const char* name) const {
        auto* found = item(name);
        if (!found) return 0;
        return shot_.pixel(found->mapToScene(QPointF(4, found->height() / 2)).toPoint());
    }
    QRgb edgeOf(const char* name) const {
        auto* found = item(name);
        if (!found) return 0;
        return shot_.pixel(found->mapToScene(QPointF(8, found->height() / 2)).toPoint());
    }

    // What zbarimg reads in the item's part of the shot.
    QByteArray decodeQr(const QImage& shot, QQuickItem* block, const QString& name) {
        if (!block) return "<no QR block>";
        TestWork work(probe_);
        const QRectF rect = block->mapRectToScene(QRectF(0, 0, block->width(), block->height()));
        const QString path = kArtifacts + QStringLiteral("/screens/") + name + QStringLiteral(".png");
        if (!velvane::testing::writePng(shot.copy(rect.toAlignedRect()), path).isEmpty()) return "<not saved>";
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"),
                   {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sbinary"), path});
        if (!zbar.waitForFinished(60000) || zbar.exitCode() != 0) return "<zbarimg read nothing>";
        QByteArray read = zbar.readAllStandardOutput();
        if (read.endsWith('\n')) read.chop(1);
        return read;
    }

    // Sequences in an unbroken run from 1, presentation times 20 ms apart, the tone at 1 kHz.
    void checkTone(const std::vector<velvane::protocol::VelvaneAudioFrame>& frames) {
        TestWork work(probe_);
        QVERIFY(frames.size() >= 60);
        QCOMPARE(frames.front().sequence, 1u);
        for (std::size_t i = 1; i < frames.size(); ++i) {
            QCOMPARE(frames[i].sequence, frames[i - 1].sequence + 1);
            QCOMPARE(frames[i].presentationNs - frames[i - 1].presentationNs, std::uint64_t{20'000'000});
        }
        // Past the encoder's first frames, one second of the left channel.
        std::vector<velvane::protocol::VelvaneAudioFrame> window(frames.begin() + 5, frames.begin() + 55);
        const std::vector<float> left = velvane::engine::testing::decodedLeft(window);
        QVERIFY(left.size() >= 48000);
        double best = 0, bestAmplitude = -1;
        for (double hz = 900; hz <= 1100; hz += 1) {
            const double a = velvane::engine::testing::amplitudeAt(left, hz);
            if (a > bestAmplitude) bestAmplitude = a, best = hz;
        }
        QVERIFY2(std::abs(best - 1000) <= 5, qPrintable(QString::number(best)));
        // The tone stands far above what lies elsewhere.
        QVERIFY(bestAmplitude > 0.2);
        for (double hz : {250.0, 500.0, 2000.0, 4000.0}) {
            QVERIFY(velvane::engine::testing::amplitudeAt(left, hz) < bestAmplitude / 10);
        }
    }

    HostPublishedState engineState() const { return engines_->host()->state(); }

    StallProbe probe_;
    std::unique_ptr<velvane::app::EngineRoleCommands> engines_;
    std::unique_ptr<CountingRoleCommands> commands_;
    std::unique_ptr<velvane::app::AppController> controller_;
    std::unique_ptr<velvane::app::HostEnginePort> hostPort_;
    std::unique_ptr<velvane::app::HostModel> hostModel_;
    std::unique_ptr<velvane::app::DJEnginePort> djPort_;
    std::unique_ptr<velvane::app::DJPageModel> djModel_;
    std::unique_ptr<QQmlApplicationEngine> qml_;
    QQuickWindow* window_ = nullptr;
    std::unique_ptr<RoadGuest> guest_;
    std::uint16_t port_ = 0;
    QImage shot_;
    std::optional<std::string> address_;  // the machine's IPv4 address as the engine reads it
};

int main(int argc, char** argv) {
    // The application's settings, defaults and day log in a folder of this run only.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("VELVANE_CONFIG_DIR", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("VELVANE_LOG_DIR", QFile::encodeName(home.filePath(QStringLiteral("logs"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("xdg-config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("xdg-data"))));

    // The tone, stored as a test track before the engine reads the defaults.
    const QString track = home.filePath(QStringLiteral("road-tone.wav"));
    writeToneWav(track.toStdString(), 30);
    velvane::engine::storeTestTracks(
        {{velvane::protocol::Uuid::random(), track.toStdString(), kTrackName}},
        velvane::platform::UserDefaults::standard());

    // A screen large enough for the host window and the channel page at their own sizes (the
    // offscreen platform's own screen is 800 x 800, and the window sizer keeps to the screen).
    const QString screens = home.filePath(QStringLiteral("screens.json"));
    {
        QFile file(screens);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(R"({"screens": [{"name": "road", "x": 0, "y": 0, "width": 1920, "height": 1200,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
    velvane::testing::prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("VelvaneHost"));
    int status = 0;
    {
        MainRoadTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "main_road_test.moc"
