// The DJ page over a real DJ engine talking to a real host engine on loopback: a discovery
// fake lists the host's loopback address, a capture fake plays a tone. "Request" shows the
// booth, the host's approval turns the page to the channel's colour and moves the bars with
// what the send path meters, and a denial brings back the join screen with the status.

// The engines' headers come before Qt's, whose `emit` keyword they would meet.
#include "dj/role/dj_engine.h"
#include "engine/engine_environment.h"
#include "engine/host_engine.h"
#include "platform/helpers/hang_bound.h"
#include "engine/host_seats.h"
#include "engine/published_state.h"

#include "app/shell/app_controller.h"
#include "app/shell/engine_role_commands.h"
#include "app/helpers/loopback_host.h"
#include "app/helpers/scene_probes.h"
#include "app/dj_page/dj_page_model.h"
#include "network/socket_address.h"
#include "panels/palette.h"
#include "ui/helpers/offscreen_render.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

// These macros pull statically linked QML plugins into the executable, so that the QML loaded
// below can import their modules.
Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

using namespace std::chrono_literals;
using velvane::testing::findNamedItem;
using velvane::testing::hex;

namespace {

// Bounds a hang only: each wait ends as soon as what it waits for is there.
constexpr int kDeadlineMs = velvane::testing::kHangBoundMs;

// A 1 kHz tone at half scale in 20 ms frames on a thread of its own, in real time, while running.
class ToneCapture final : public velvane::dj::DJCaptureDevice {
public:
    // Destroying a joinable std::thread terminates the program, and the thread uses this object,
    // so it has to be joined here.
    ~ToneCapture() override { stop(); }
    velvane::platform::BasicStatus<velvane::audio::CaptureStartError> start() override {
        // A second start must join the earlier thread first, since assigning over a joinable
        // std::thread also terminates.
        stop();
        // Set before the thread exists; otherwise its loop could read false and end at once.
        running_ = true;
        thread_ = std::thread([this] {
            // 960 frames are 20 ms at 48 kHz, with two interleaved channels that carry the same
            // value.
            std::vector<std::int16_t> samples(960 * 2);
            std::uint64_t index = 0;
            // Sleeping until an absolute time that advances by 20 ms keeps the work in each round
            // from adding up as drift.
            auto due = std::chrono::steady_clock::now();
            while (running_) {
                for (std::size_t i = 0; i < 960; ++i, ++index) {
                    // The index runs on across frames, so the sine has no jumps. One period is 48
                    // samples, or 20 periods per frame, and the peak of 16000 is about 0.49 of
                    // full scale.
                    const auto v = static_cast<std::int16_t>(
                        16000 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(index) / 48000.0));
                    samples[2 * i] = v;
                    samples[2 * i + 1] = v;
                }
                const auto bytes = velvane::audio::dataFromInt16Samples(samples);
                // The callback runs on the tone thread, not on the thread that called start.
                if (onFrame) onFrame(bytes, velvane::platform::monotonicNowNs());
                due += 20ms;
                std::this_thread::sleep_until(due);
            }
        });
        return {};
    }
    // The flag is cleared before the join so the loop can end, which may take the rest of a 20 ms
    // sleep. Once this returns, no further frame is delivered. Repeated calls are harmless, but a
    // call from inside onFrame would make the thread join itself.
    void stop() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

private:
    // Atomic because the caller writes it while the tone thread reads it.
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// Both questions answer granted, so the outcome does not depend on the screen capture permission
// of the machine running the test.
class GrantedPermission final : public velvane::dj::DJPermissionProbe {
public:
    velvane::audio::ScreenCaptureProbe preflight() override {
        return {velvane::audio::ScreenCaptureAccess::granted, {}};
    }
    velvane::audio::ScreenCaptureProbe probe() override { return {velvane::audio::ScreenCaptureAccess::granted, {}}; }
};

// Fixed answers replace the machine's real network state; the two sides never count as being on
// different subnets.
class LoopbackNetwork final : public velvane::dj::DJNetworkProbe {
public:
    std::optional<std::string> wifiName() override { return std::nullopt; }
    int rssiDbm() override { return 0; }
    std::optional<std::string> localIPv4() override { return "127.0.0.1"; }
    bool isDifferentSubnet(const std::optional<std::string>&, const std::optional<std::string>&) override {
        return false;
    }
};

// Lists the one party at the host's loopback address, on the main queue, once started.
class LoopbackDiscovery final : public velvane::dj::DJPartyDiscovery {
public:
    // The port is kept by reference and read when the posted task runs, so the variable must
    // outlive this object.
    LoopbackDiscovery(velvane::platform::TaskQueue& main, std::uint16_t& port) : main_(main), port_(port) {}
    void start() override {
        running_ = true;
        // Posting lets start return before onParties is called. The flag is checked again inside
        // the task because stop may have come in between.
        main_.post([this] {
            if (running_ && onParties) onParties({{"Loop Party", {"127.0.0.1", port_}}});
        });
    }
    void stop() override { running_ = false; }
    bool running() const override { return running_; }

private:
    velvane::platform::TaskQueue& main_;
    std::uint16_t& port_;
    bool running_ = false;
};

}  // namespace

// One host, one DJ engine and one window serve all the test slots. Qt Test runs initTestCase
// first, then the slots in declaration order, then cleanupTestCase, so each test has to leave the
// page at the join screen for the next.
class DJPageLoopbackTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        engines_ = std::make_unique<velvane::app::EngineRoleCommands>([](velvane::engine::HostEngineEnvironment& env) {
            velvane::testing::useLoopbackWithoutDevices(env);
            env.localIPv4 = [] { return std::optional<std::string>("127.0.0.1"); };
        });
        host().prepare();
        host().startParty();
        // The published port is 0 until the host listens, and discovery hands this number to the
        // DJ engine, so it has to be known before the page starts.
        QTRY_VERIFY_WITH_TIMEOUT(host().state().party.port > 0, kDeadlineMs);
        port_ = static_cast<std::uint16_t>(host().state().party.port);

        velvane::dj::DJEnvironment env;
        // The DJ engine, the discovery fake and the page model all use the main queue of engines_.
        env.mainQueue = &engines_->mainQueue();
        env.makeQueue = [this](std::string label,
                               velvane::platform::QueuePriority priority) -> velvane::platform::TaskQueue& {
            return queues_.makeQueue(std::move(label), priority);
        };
        env.clock = &velvane::platform::systemHostClock();
        env.wallClock = &velvane::platform::systemWallClock();
        env.capture = std::make_unique<ToneCapture>();
        env.permission = std::make_unique<GrantedPermission>();
        env.network = std::make_unique<LoopbackNetwork>();
        env.discovery = std::make_unique<LoopbackDiscovery>(engines_->mainQueue(), port_);
        // The empty callbacks keep log lines, clipboard text and the saved name out of the user's
        // environment. "Loop DJ" is the name the host is later expected to list.
        env.dayLog = [](std::string_view) {};
        env.clipboard = [](const std::string&) {};
        env.loadDisplayName = [] { return std::optional<std::string>("Loop DJ"); };
        env.saveDisplayName = [](const std::string&) {};
        env.machineName = [] { return std::string("loop"); };
        // A constant keeps whatever draws on it repeatable.
        env.random01 = [] { return 0.5; };
        // Each object refers to the one before it: the port wraps the engine, and the model takes
        // the port for both of its role arguments. Cleanup resets them in the opposite order.
        dj_ = std::make_unique<velvane::dj::DJEngine>(std::move(env));
        port_dj_ = std::make_unique<velvane::app::DJEnginePort>(*dj_);
        model_ = std::make_unique<velvane::app::DJPageModel>(engines_->mainQueue(), *port_dj_, *port_dj_);
        app_ = std::make_unique<velvane::app::AppController>(nullptr);
        velvane::app::AppController::install(app_.get());
        qml_.addImportPath(QStringLiteral("qrc:/"));
        model_->start();
        // The root declares dj as a required property, so the value must be set before loadData
        // creates the window.
        qml_.setInitialProperties({{QStringLiteral("dj"), QVariant::fromValue(model_.get())}});
        qml_.loadData(QByteArrayLiteral(R"(
            import QtQuick
            import Velvane as V
            Window {
                id: window
                required property V.DJPageModel dj
                width: 720
                height: 820
                visible: true
                V.DJPage { anchors.fill: parent; dj: window.dj }
            })"));
        // A QML compile or creation error shows up here as an empty list of roots.
        QVERIFY(!qml_.rootObjects().isEmpty());
        window_ = qobject_cast<QQuickWindow*>(qml_.rootObjects().first());
        QVERIFY(window_);
        // Clicks and grabs below need a window that is already on show.
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

    void cleanupTestCase() {
        // The engine stops while the page and the model still exist, and the party ends only after
        // the DJ side is gone.
        dj_->stop();
        // The page goes before the model it was given.
        delete window_;
        window_ = nullptr;
        model_.reset();
        port_dj_.reset();
        dj_.reset();
        host().endParty();
    }

    void requestApprovalAndBars() {
        QQuickItem* row = nullptr;
        // The lookup is repeated on each try, and the assignment keeps the pointer from the try
        // that succeeded.
        QTRY_VERIFY_WITH_TIMEOUT((row = item("djPartyRow")) != nullptr, kDeadlineMs);
        click(row);
        QTRY_VERIFY_WITH_TIMEOUT(item("djBooth") != nullptr, kDeadlineMs);
        // Compared once without waiting: the label must already read this when the booth appears,
        // and the host has not answered yet.
        QCOMPARE(item("djChannelLabel")->property("text").toString(), QStringLiteral("WAITING"));
        // The request crosses a real socket, so it has to arrive before front() may be called on
        // the list.
        QTRY_COMPARE_WITH_TIMEOUT(host().state().djs.pendingDJs.size(), std::size_t{1}, kDeadlineMs);
        QCOMPARE(host().state().djs.pendingDJs.front().name, std::string("Loop DJ"));

        host().seats().approveDJ(host().state().djs.pendingDJs.front().id, velvane::protocol::VelvaneChannel::green);
        QTRY_COMPARE_WITH_TIMEOUT(model_->role().phase, QStringLiteral("live"), kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(item("djChannelLabel")->property("text").toString(), QStringLiteral("GREEN"),
                                  kDeadlineMs);
        // A pixel near the corner samples the page's background. The window is grabbed anew on
        // each try, so a colour that arrives late still passes.
        QTRY_COMPARE_WITH_TIMEOUT(hex(grab().pixel(4, 4)), hex(velvane::panels::Palette::channelGreen().rgb()),
                                  kDeadlineMs);
        // The bars draw the send path's meter: the tone lifts them, and they keep moving.
        QQuickItem* bars = item("djLevelBars");
        QVERIFY(bars && bars->property("active").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(peak(bars) > 0.2, kDeadlineMs);
        // A snapshot to compare against; a change in any single bar is enough to end the wait.
        const QVariantList first = levels(bars);
        QTRY_VERIFY_WITH_TIMEOUT(levels(bars) != first, kDeadlineMs);

        // Handing back returns to the join screen.
        model_->handBack();
        QTRY_VERIFY_WITH_TIMEOUT(item("djJoinScreen") != nullptr, kDeadlineMs);
        // Waiting for the host's list to empty as well means the next test does not start with
        // this DJ still seated.
        QTRY_VERIFY_WITH_TIMEOUT(host().state().djs.remoteDJs.empty(), kDeadlineMs);
    }

    // Takes the same path up to the pending request, then denies it by id. The page must go back
    // to the join screen by itself, with no handBack call, and the model must keep the phase that
    // explains why.
    void denialReturnsToTheJoinScreen() {
        QQuickItem* row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = item("djPartyRow")) != nullptr, kDeadlineMs);
        click(row);
        QTRY_VERIFY_WITH_TIMEOUT(item("djBooth") != nullptr, kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(host().state().djs.pendingDJs.size(), std::size_t{1}, kDeadlineMs);
        host().seats().denyDJ(host().state().djs.pendingDJs.front().id);
        QTRY_VERIFY_WITH_TIMEOUT(item("djJoinScreen") != nullptr, kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(item("djRefusalStatus") && item("djRefusalStatus")->isVisible(), kDeadlineMs);
        QCOMPARE(item("djRefusalStatus")->property("text").toString(), QStringLiteral("The host didn\u2019t approve"));
        QCOMPARE(model_->role().phase, QStringLiteral("denied"));
    }

private:
    velvane::engine::HostEngine& host() { return *engines_->host(); }

    // Hidden items count as absent, and isVisible also covers hidden parents. Waiting for a
    // non-null result therefore waits until the item is shown, and a hidden booth does not satisfy
    // a check.
    QQuickItem* item(const QString& name) {
        QQuickItem* found = findNamedItem(window_->contentItem(), name);
        return found && found->isVisible() ? found : nullptr;
    }
    QImage grab() { return window_->grabWindow(); }
    void click(QQuickItem* target) {
        // QTest::mouseClick expects window coordinates, so the item's own centre is mapped to the
        // scene first.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_, Qt::LeftButton, {}, centre.toPoint());
    }
    // Calls the QML item's levels function by name. If the call fails, the list stays empty and
    // peak returns 0, so the wait for raised bars times out.
    static QVariantList levels(QQuickItem* bars) {
        QVariantList list;
        QMetaObject::invokeMethod(bars, "levels", Q_RETURN_ARG(QVariantList, list));
        return list;
    }
    static double peak(QQuickItem* bars) {
        double top = 0;
        for (const QVariant& level : levels(bars)) top = std::max(top, level.toDouble());
        return top;
    }

    // Members are destroyed in reverse order, so engines_, whose queue and host the others use,
    // goes last. queues_ and port_ come before dj_ because its environment refers to both.
    std::unique_ptr<velvane::app::EngineRoleCommands> engines_;
    velvane::engine::ThreadQueueFactory queues_;
    std::uint16_t port_ = 0;
    std::unique_ptr<velvane::dj::DJEngine> dj_;
    std::unique_ptr<velvane::app::DJEnginePort> port_dj_;
    std::unique_ptr<velvane::app::DJPageModel> model_;
    std::unique_ptr<velvane::app::AppController> app_;
    QQmlApplicationEngine qml_;
    // Not owning by type, yet cleanupTestCase deletes the window explicitly, ahead of the model.
    QQuickWindow* window_ = nullptr;
};

int main(int argc, char** argv) {
    // Runs before the application object is created, since Qt picks its platform plugin during
    // that construction.
    velvane::testing::prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    // Declared after app, so the test and its QML engine are destroyed while the application still
    // exists.
    DJPageLoopbackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dj_page_loopback_test.moc"
