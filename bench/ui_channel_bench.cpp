// The host's channel page under a busy channel: red streams with its spectrum fed from another
// thread, 200 listeners on red republished at the engine's rate (every 0.25 s), 1,000 songs up
// next in the Crowd Queue re-ranked every 0.5 s, 6 reaction bubbles a second. Printed: UI-thread
// CPU, frame time (synchronise to swap) p50/p99/max, frames drawn and the keyed lists' resets
// (should be 0); then the time to open the page with 10,000 listeners (load to first frame).
//
//   ui channel          VELVANE_UI_BENCH_SECONDS=5 ui channel    (busy phase length; default 30)

#include "app/shell/app_controller.h"
#include "app/channel_page/helpers/channel_page_states.h"
#include "app/helpers/dashboard_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "audio/core/playback_spectrum.h"
#include "bench_support.h"
#include "ui_bench_support.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace velvane::bench {
namespace {

using engine::HostPublishedState;
using engine::StateGroup;
using protocol::VelvaneChannel;

// Publishes synthetic changes into a fixture state from three GUI-thread timers and measures what
// they cost the page that a HostModel over that state drives. Control runs straight down
// runChannelPageBench: fill the state, build the model on it, hook up the reset counters, start
// the feeder thread, load the page, warm up, clear the counters, measure. That window is gone
// before openTimeMs times a fresh one over the same model with a larger roster. The timers share
// one random generator, and both parts add to one reset count.
constexpr const char* kDocument = R"(
import QtQuick
import Velvane as V
Window {
    id: root
    required property V.HostModel host
    width: 720
    height: 820
    visible: true
    V.ChannelPage { anchors.fill: parent; host: root.host }
}
)";


// Load to the first swapped frame, in ms, of the page over `state`.
double openTimeMs(QGuiApplication& app, app::HostModel& model) {
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // `host` is a required property, so it has to be set before loadData creates the root; without
    // it creation fails and rootObjects stays empty.
    engine.setInitialProperties({{QStringLiteral("host"), QVariant::fromValue(static_cast<QObject*>(&model))}});
    QElapsedTimer timer;
    // Starts once the engine exists, so the figure covers parsing the document, building its items
    // and drawing, but not constructing the engine. Either failure below returns -1.
    timer.start();
    engine.loadData(kDocument);
    if (engine.rootObjects().isEmpty()) return -1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return -1;
    bool swapped = false;
    // Direct, so the flag is set as the swap is signalled, even when a render thread emits it.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app, [&] { swapped = true; }, Qt::DirectConnection);
    while (!swapped && timer.elapsed() < 20'000) app.processEvents(QEventLoop::AllEvents, 5);
    // The wait also ends after 20 s without a swap, so a result of 20,000 or more can mean that no
    // frame came.
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int runChannelPageBench(QGuiApplication& app) {
    const int seconds = benchSeconds(30);
    app::QtMainThread main;
    // State and commands are declared before the model built on them, so they are destroyed after
    // it.
    testing::HostStateFixture state;
    testing::RecordingHostCommands commands;
    testing::fillChannelHostile(state.edit(), 200, 1000);
    for (std::size_t i = 0; i < state.edit().guests.guests.size(); ++i) {
        auto& guest = state.edit().guests.guests[i];
        guest.name = "Guest " + std::to_string(i);
        guest.framesPlayed = 1000;
    }
    app::HostModel model(main, state, commands);
    app::AppController controller(nullptr);
    app::AppController::install(&controller);

    int resets = 0;
    auto* page = model.channelPage();
    for (QAbstractItemModel* list : std::initializer_list<QAbstractItemModel*>{page->listeners(), page->requests(),
                                                                               page->upNext(), model.bubblesOn(0)}) {
        QObject::connect(list, &QAbstractItemModel::modelReset, &app, [&] { ++resets; });
        QObject::connect(list, &QAbstractItemModel::layoutChanged, &app, [&] { ++resets; });
    }

    // A fixed seed keeps the drawn values alike from run to run, though how they fall to the three
    // timers depends on the order in which these fire. All three fire on the GUI thread, so the
    // generator needs no lock.
    std::mt19937 rng{11};
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(rng);
    };
    std::uint64_t serial = 0;
    QTimer reactions, guests, queue;
    QObject::connect(&reactions, &QTimer::timeout, &app, [&] {
        const auto now = platform::systemWallClock().now();
        state.publish(StateGroup::party, [&](HostPublishedState& s) {
            auto& list = s.party.channelBubbles[VelvaneChannel::red];
            // Bubbles whose age has reached their duration go first, so the cap below counts only
            // those still in the air.
            std::erase_if(list, [&](const extras::HostReactionBubble& b) {
                return std::chrono::duration<double>(now - b.born).count() >= b.duration;
            });
            // Leaves room for one more: with 8 in the list, end - 7 is the second, so the oldest
            // is dropped and the push brings the list back to 8. At about 6 a second, each lasting
            // 2 to 3.2 s, a dozen or more would gather without the cap.
            if (list.size() >= 8) list.erase(list.begin(), list.end() - 7);
            list.push_back(
                testing::bubbleAt(++serial, VelvaneChannel::red, now, uniform(0.12, 0.88), uniform(2.0, 3.2)));
        });
    });
    QObject::connect(&guests, &QTimer::timeout, &app, [&] {
        state.publish(StateGroup::guests, [&](HostPublishedState& s) {
            for (auto& guest : s.guests.guests) {
                guest.rttNs = static_cast<std::uint64_t>(uniform(2e6, 40e6));
                guest.framesPlayed += 12;
                guest.late = static_cast<std::uint32_t>(uniform(0, 30));
            }
        });
    });
    // A few votes move, then the queue is sorted by score as the Crowd Queue plays it.
    QObject::connect(&queue, &QTimer::timeout, &app, [&] {
        state.publish(StateGroup::party, [&](HostPublishedState& s) {
            auto& next = s.party.queueSnapshot.upNext;
            for (int k = 0; k < 20; ++k) {
                // The cast cuts off the fraction: 1,000 songs give uniform(0, 999), so indexes 0
                // to 998. One song can come up twice in a tick and then gains two votes.
                auto& item = next[static_cast<std::size_t>(uniform(0, double(next.size()) - 1))];
                item.up.insert(protocol::Uuid::random());
            }
            // Stable, so songs with equal scores keep their order and a tie alone moves no row.
            std::stable_sort(
                next.begin(), next.end(),
                [](const extras::CrowdQueueItem& a, const extras::CrowdQueueItem& b) { return a.score() > b.score(); });
        });
    });

    // Written on the GUI thread and read on the feeder, hence atomic. The flag and the spectrum
    // are declared before the thread, which uses both by reference until the join.
    std::atomic<bool> feeding{true};
    audio::PlaybackSpectrum spectrum;
    std::thread feeder([&] {
        std::size_t sample = 0;
        auto next = std::chrono::steady_clock::now();
        while (feeding.load()) {
            spectrum.ingest(toneFrame(330.0, sample), 48000);
            sample += protocol::kPCMFrameBytes / 4;
            // Counts on from the previous deadline, not from the current time, so the time ingest
            // takes doesn't add up as drift.
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    });

    {
        // This block ends the engine's life, and the window's with it, before the roster grows, so
        // the 10,000 guests don't also go through an old page.
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("host"), QVariant::fromValue(static_cast<QObject*>(&model))}});
        engine.loadData(kDocument);
        if (engine.rootObjects().isEmpty()) return 1;
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (!window) return 1;
        Measure measure;
        measureFrames(*window, app, measure);
        reactions.start(1000 / 6);
        guests.start(250);
        queue.start(500);
        runFor(1000);  // the first frames settle

        // The timers were already going during the settling second, so measuring starts under full
        // load; what loading and settling counted is dropped here.
        measure.frames = 0;
        measure.frameMs.clear();
        resets = 0;
        const double cpu = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(seconds * 1000);
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        const double used = threadCpuSeconds() - cpu;
        reactions.stop();
        guests.stop();
        queue.stop();
        printPhase("channel page, busy red (200 listeners, 1,000 up next re-ranked each 0.5 s, bubbles, bars)",
                   elapsed, used, measure);
        std::printf("  list resets: %d\n", resets);
    }
    // The feeder sees this when its current sleep of at most about 20 ms ends, so the join is
    // short.
    feeding = false;
    feeder.join();

    // Opening with 10,000 listeners (and the 1,000 songs).
    state.publish(StateGroup::guests, [](HostPublishedState& s) {
        // Filled aside with only the guests copied over, so the queue keeps the songs and votes
        // the busy phase left in it.
        HostPublishedState big;
        testing::fillChannelHostile(big, 10'000, 0);
        s.guests = big.guests;
    });
    // Lets the model take in the new roster now, so that update isn't counted in the open time.
    runFor(200);
    std::printf("open time with 10,000 listeners: %.1f ms\n", openTimeMs(app, model));
    // Not cleared since the busy phase began: the total holds that phase's resets plus those from
    // growing the roster and opening the page.
    std::printf("  list resets: %d\n", resets);
    return 0;
}

}  // namespace velvane::bench
