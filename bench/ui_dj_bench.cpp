// The DJ page at work and at rest. Busy: the booth live on green, its level bars reading a
// meter that a send-path-like thread feeds every 20 ms, 12 reaction bubbles kept in the air
// (the page's 0.4 s expiry dropping the old ones), the crowd's reactions and listener cards
// republished each second. Idle: the join screen with two parties and nothing changing (the aim
// is under 2 % of a core). Printed: UI-thread CPU, frame time (synchronise to swap) p50/p99/max,
// frames drawn and the keyed lists' resets (should be 0).
//
//   ui dj               VELVANE_UI_BENCH_SECONDS=5 ui dj    (busy phase length; default 30)

#include "app/shell/app_controller.h"
#include "app/dj_page/helpers/dj_page_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/shell/qt_main_thread.h"
#include "audio/core/playback_spectrum.h"
#include "bench_support.h"
#include "app/dj_page/dj_page_model.h"
#include "ui_bench_support.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace velvane::bench {
namespace {

using dj::DJEngineState;
using dj::DJStateGroup;

constexpr const char* kDocument = R"(
import QtQuick
import Velvane as V
Window {
    id: root
    required property V.DJPageModel dj
    width: 720
    height: 820
    visible: true
    V.DJPage { anchors.fill: parent; dj: root.dj }
}
)";

}  // namespace

int runDJPageBench(QGuiApplication& app) {
    const int seconds = benchSeconds(30);
    app::QtMainThread main;
    // The fixture's clock follows the real one, so the page's expiry drops bubbles in time.
    platform::ManualClock clock(platform::monotonicNowNs(), platform::systemWallClock().now());
    testing::DJStateFixture state(&clock);
    testing::RecordingDJCommands commands(&state);
    state.meter = std::make_shared<audio::PlaybackSpectrum>();
    state.publish(DJStateGroup::role, [&](DJEngineState& s) { testing::fillDJLiveGreen(s, clock.now()); });
    app::DJPageModel model(main, state, commands);
    app::AppController controller(nullptr);
    app::AppController::install(&controller);

    int resets = 0;
    const std::vector<QAbstractItemModel*> lists{model.parties(), model.channelGuests(), model.reactionTiles(),
                                                 model.bubbles(), model.songRequests()};
    countResets(lists, app, resets);

    QQmlApplicationEngine engine;
    auto* window = loadWindow(engine, kDocument, {{QStringLiteral("dj"), QVariant::fromValue(static_cast<QObject*>(&model))}});
    if (!window) return 1;
    Measure measure;
    measureFrames(*window, app, measure);

    // The send path's meter, fed every 20 ms from another thread.
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        std::size_t sample = 0;
        auto next = std::chrono::steady_clock::now();
        while (feeding.load()) {
            state.meter->ingest(toneFrame(330.0, sample), 48000);
            sample += protocol::kPCMFrameBytes / 4;
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    });

    QTimer clockTick;
    QObject::connect(&clockTick, &QTimer::timeout, &app, [&] { clock.setNowNs(platform::monotonicNowNs()); });
    clockTick.start(20);

    // Each second: new reaction counts, the cards' link figures, and bubbles up to 12.
    std::mt19937 rng(11);
    std::uint64_t serial = 1000;
    QTimer crowd;
    QObject::connect(&crowd, &QTimer::timeout, &app, [&] {
        state.publish(DJStateGroup::crowd, [&](DJEngineState& s) {
            for (auto& item : s.reactions) item.count = static_cast<std::uint8_t>(1 + rng() % 40);
            for (auto& guest : s.channelGuests) guest.syncQuality = static_cast<std::uint8_t>(rng() % 4);
            while (s.reactionBubbles.size() < 12) {
                extras::HostReactionBubble bubble;
                bubble.id = ++serial;
                bubble.emoji = "\xF0\x9F\x94\xA5";
                bubble.channel = protocol::kAllChannels[serial % 3];
                bubble.born = clock.now();
                bubble.xNorm = 0.12 + 0.76 * double(rng() % 100) / 100.0;
                bubble.drift = -0.16 + 0.32 * double(rng() % 100) / 100.0;
                bubble.size = 28 + double(rng() % 16);
                bubble.duration = 2.0 + 1.2 * double(rng() % 100) / 100.0;
                s.reactionBubbles.push_back(bubble);
            }
        });
    });
    crowd.start(1000);

    const auto report = [&](const char* name, double elapsed, double cpu) {
        printPhase(name, elapsed, cpu, measure);
        std::printf("  list resets: %d\n", resets);
    };

    runFor(1000);  // the first frames settle
    measure.clear();
    resets = 0;
    double cpu = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    report("DJ booth live on green (bars, 12 bubbles, reactions each second)", double(wall.nsecsElapsed()) / 1e9,
           threadCpuSeconds() - cpu);

    // Idle: the join screen, two parties listed, nothing changing.
    crowd.stop();
    feeding = false;
    feeder.join();
    state.publishAll([&](DJEngineState& s) { testing::fillDJDenied(s, clock.now()); });
    clockTick.stop();
    runFor(1000);
    const int idleSeconds = std::max(2, seconds / 2);
    measure.clear();
    resets = 0;
    cpu = threadCpuSeconds();
    wall.restart();
    runFor(idleSeconds * 1000);
    report("DJ join screen, idle", double(wall.nsecsElapsed()) / 1e9, threadCpuSeconds() - cpu);
    return 0;
}

}  // namespace velvane::bench
