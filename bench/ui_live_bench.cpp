// The live dashboard under a busy party, then idle. Busy: three streaming channels whose
// spectra are fed from another thread (and read at the level bars' 20 Hz), 6 reaction bubbles
// a second on each channel with the engine's pruning rule, 200 guests republished at the
// engine's rate (every 0.25 s) and a reaction summary every 0.25 s. Idle: the channels off, the
// 200 guests quiet, the last bubbles expired but still listed (the engine prunes them only at
// the next reaction). Printed: UI-thread CPU, frame time (synchronise to swap) p50/p99/max,
// frames drawn, the keyed lists' resets (should be 0) and how many bubble layers still tick.
//
//   ui live             VELVANE_UI_BENCH_SECONDS=5 ui live    (busy phase length; default 60)

#include "app/shell/app_controller.h"
#include "app/helpers/dashboard_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "audio/core/playback_spectrum.h"
#include "bench_support.h"
#include "ui/helpers/offscreen_render.h"
#include "ui_live_party.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace velvane::bench {

int runLiveDashboardBench(QGuiApplication& app) {
    const int seconds = benchSeconds(60);
    BusyDashboard dashboard;
    auto& state = dashboard.state;
    auto& model = *dashboard.model;

    int resets = 0;
    std::vector<QAbstractItemModel*> lists{model.channelColumns(), model.channels(), model.guests()};
    for (int c = 0; c < 3; ++c) lists.push_back(model.bubblesOn(c));
    for (auto* list : lists) {
        QObject::connect(list, &QAbstractItemModel::modelReset, &app, [&] { ++resets; });
        QObject::connect(list, &QAbstractItemModel::layoutChanged, &app, [&] { ++resets; });
    }

    QQuickWindow* window = dashboard.show();
    if (!window) return 1;

    Measure measure;
    measureFrames(*window, app, measure);

    // The spectra, fed from an audio-like thread every 20 ms and read at 20 Hz on the GUI thread.
    std::array<audio::PlaybackSpectrum, 3> spectra;
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        std::size_t sample = 0;
        auto next = std::chrono::steady_clock::now();
        while (feeding.load()) {
            for (std::size_t c = 0; c < spectra.size(); ++c) {
                const auto frame = toneFrame(220.0 * double(c + 1), sample);
                spectra[c].ingest(frame, 48000);
            }
            sample += protocol::kPCMFrameBytes / 4;
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    });
    float barsSeen = 0;
    QTimer barsReader;
    QObject::connect(&barsReader, &QTimer::timeout, &app, [&] {
        for (const auto& spectrum : spectra) barsSeen += spectrum.bars()[3];
    });

    BusyParty party(state);
    QTimer reactions, guests, summary;
    int nextChannel = 0;
    QObject::connect(&reactions, &QTimer::timeout, &app,
                     [&] { party.react(protocol::kAllChannels[std::size_t(nextChannel++ % 3)]); });
    QObject::connect(&guests, &QTimer::timeout, &app, [&] { party.guestsTick(); });
    QObject::connect(&summary, &QTimer::timeout, &app, [&] { party.summaryTick(); });
    reactions.start(1000 / 18);  // 6 a second on each of three channels
    guests.start(250);
    summary.start(250);
    barsReader.start(50);

    runFor(1000);  // the first frames settle

    const auto report = [&](const char* name, double elapsed, double cpu) {
        printPhase(name, elapsed, cpu, measure);
        std::printf("  list resets: %d\n", resets);
        int ticking = 0;
        int layers = 0;
        for (int c = 0; c < 3; ++c) {
            auto* layer = testing::findNamedItem(window->contentItem(), QStringLiteral("bubbleLayer%1").arg(c));
            if (!layer) continue;
            ++layers;
            if (layer->property("ticking").toBool()) ++ticking;
        }
        std::printf("  bubble layers ticking: %d of %d\n", ticking, layers);
    };

    measure.frames = 0;
    measure.frameMs.clear();
    resets = 0;
    double cpu = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    report("live dashboard, busy party", double(wall.nsecsElapsed()) / 1e9, threadCpuSeconds() - cpu);

    // Idle: everything stops; the last bubbles expire in the list.
    reactions.stop();
    guests.stop();
    summary.stop();
    barsReader.stop();
    feeding = false;
    feeder.join();
    state.publish(StateGroup::channels, [](HostPublishedState& s) {
        for (auto& channel : s.channels.channels) channel.isStreaming = false;
        s.channels.hearWhatCrowdHears = false;
        s.channels.monitorMuteMask = 0;
        s.channels.monitorSoloMask = 0;
    });
    runFor(3500);  // longer than any bubble's life

    const int idleSeconds = std::max(2, seconds / 3);
    measure.frames = 0;
    measure.frameMs.clear();
    resets = 0;
    cpu = threadCpuSeconds();
    wall.restart();
    runFor(idleSeconds * 1000);
    report("live dashboard, idle party (channels off, 200 quiet guests)", double(wall.nsecsElapsed()) / 1e9,
           threadCpuSeconds() - cpu);
    std::printf("  (level bars read %.1f)\n", double(barsSeen));
    return 0;
}

}  // namespace velvane::bench
