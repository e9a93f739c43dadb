// The live dashboard under a busy party, then idle. Busy: three streaming channels whose
// spectra are fed from another thread (and read at the level bars' 20 Hz), 6 reaction bubbles
// a second on each channel with the engine's pruning rule, 200 guests republished at the
// engine's rate (every 0.25 s) and a reaction summary every 0.25 s. Idle: the channels off, the
// 200 guests quiet, the last bubbles expired but still listed (the engine prunes them only at
// the next reaction). Printed: UI-thread CPU, frame time (synchronise to swap) p50/p99/max,
// frames drawn, the keyed lists' resets (should be 0) and how many bubble layers still tick.
//
//   ui live             VELVANE_UI_BENCH_SECONDS=5 ui live    (busy phase length; default 60)

#include "app/app_controller.h"
#include "app/helpers/dashboard_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/host_model.h"
#include "app/qt_main_thread.h"
#include "audio/core/playback_spectrum.h"
#include "bench_support.h"
#include "ui/helpers/offscreen_render.h"
#include "ui_bench_support.h"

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
namespace {

using engine::HostPublishedState;
using engine::StateGroup;
using protocol::VelvaneChannel;

constexpr const char* kDocument = R"(
import QtQuick
import Velvane as V
import Velvane.Panels as P
Window {
    width: 1216
    height: 1100
    visible: true
    color: P.Palette.background
    Flickable {
        anchors.fill: parent
        contentHeight: dashboard.implicitHeight + 56
        V.LiveDashboard { id: dashboard; x: 28; y: 28; width: parent.width - 56 }
    }
}
)";

// The engine's side of the party, played on the GUI thread like the engine's main queue.
class BusyParty {
public:
    explicit BusyParty(testing::HostStateFixture& state) : state_(state) {}

    // A reaction on `channel`: every list pruned of expired bubbles, the channel capped at 7,
    // then the new bubble (as the engine does).
    void react(VelvaneChannel channel) {
        const auto now = platform::systemWallClock().now();
        state_.publish(StateGroup::party, [&](HostPublishedState& s) {
            for (auto& [c, list] : s.party.channelBubbles) {
                std::erase_if(list, [&](const extras::HostReactionBubble& b) {
                    return std::chrono::duration<double>(now - b.born).count() >= b.duration;
                });
            }
            auto& list = s.party.channelBubbles[channel];
            if (list.size() >= 8) list.erase(list.begin(), list.end() - 7);
            auto bubble = testing::bubbleAt(++serial_, channel, now, uniform(0.12, 0.88), uniform(2.0, 3.2));
            bubble.drift = uniform(-0.16, 0.16);
            bubble.size = uniform(28, 44);
            list.push_back(bubble);
        });
    }

    // The guest table as the engine republishes it: every guest's link figures move.
    void guestsTick() {
        state_.publish(StateGroup::guests, [&](HostPublishedState& s) {
            for (auto& guest : s.guests.guests) {
                guest.rttNs = static_cast<std::uint64_t>(uniform(2e6, 40e6));
                guest.packetsExpected += 50;
                guest.framesPlayed += 12;
            }
        });
    }

    void summaryTick() {
        state_.publish(StateGroup::party, [&](HostPublishedState& s) {
            for (const auto c : protocol::kAllChannels) {
                s.party.reactionSummary.skipUnique[c] = static_cast<std::int64_t>(uniform(0, 4));
                s.party.reactionSummary.skipListeners[c] = 60;
            }
            s.party.reactionSummary.total += 1;
        });
    }

private:
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng_); }

    testing::HostStateFixture& state_;
    std::mt19937 rng_{7};
    std::uint64_t serial_ = 0;
};

struct Measure {
    std::vector<double> frameMs;
    int frames = 0;
    qint64 syncStart = -1;
    QElapsedTimer clock;
};

}  // namespace

int runLiveDashboardBench(QGuiApplication& app) {
    const int seconds = qEnvironmentVariableIsSet("VELVANE_UI_BENCH_SECONDS")
                            ? std::max(1, qEnvironmentVariableIntValue("VELVANE_UI_BENCH_SECONDS"))
                            : 60;
    app::QtMainThread main;
    testing::HostStateFixture state;
    testing::RecordingHostCommands commands;
    testing::fillLiveDashboard(state.edit(), platform::systemWallClock().now());
    {
        auto& s = state.edit();
        s.channels.channels[2].source = protocol::VelvaneAudioSource::syncCheck();
        s.channels.channels[2].isStreaming = true;
        s.guests.guests.clear();
        for (std::uint32_t i = 0; i < 200; ++i) {
            auto guest = testing::guestNumbered(i, "Guest " + std::to_string(i));
            if (i % 10 != 0) guest.channel = protocol::kAllChannels[i % 3];
            guest.protocolVersion = 2;
            guest.packetsExpected = 1000;
            s.guests.guests.push_back(guest);
        }
    }
    app::HostModel model(main, state, commands);
    app::AppController controller(nullptr);
    controller.setModels(&model, nullptr);
    app::AppController::install(&controller);

    int resets = 0;
    std::vector<QAbstractItemModel*> lists{model.channelColumns(), model.channels(), model.guests()};
    for (int c = 0; c < 3; ++c) lists.push_back(model.bubblesOn(c));
    for (auto* list : lists) {
        QObject::connect(list, &QAbstractItemModel::modelReset, &app, [&] { ++resets; });
        QObject::connect(list, &QAbstractItemModel::layoutChanged, &app, [&] { ++resets; });
    }

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.loadData(kDocument);
    if (engine.rootObjects().isEmpty()) return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return 1;

    Measure measure;
    measure.clock.start();
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, &app, [&] { measure.syncStart = measure.clock.nsecsElapsed(); },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            ++measure.frames;
            if (measure.syncStart >= 0)
                measure.frameMs.push_back(double(measure.clock.nsecsElapsed() - measure.syncStart) / 1e6);
            measure.syncStart = -1;
        },
        Qt::DirectConnection);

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
        std::printf("%s: %.1f s\n", name, elapsed);
        std::printf("  UI-thread CPU: %.3f s = %.2f %% of a core\n", cpu, 100.0 * cpu / elapsed);
        std::printf("  frames drawn: %d\n", measure.frames);
        std::printf("  frame time ms (synchronise to swap): p50 %.2f, p99 %.2f, max %.2f\n",
                    percentile(measure.frameMs, 0.5), percentile(measure.frameMs, 0.99),
                    measure.frameMs.empty() ? 0.0 : *std::max_element(measure.frameMs.begin(), measure.frameMs.end()));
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
