// The details pane open on a live party whose guest table the engine republishes every 0.25 s,
// with 200 and with 10,000 guests (every guest's figures move each time). Printed per size:
// GUI-thread time per publication (the publication and the model's update of the turn),
// frame time (synchronise to swap) p50/p99/max, frames drawn, and the guest table's resets
// (should be 0).
//
//   ui details-pane     VELVANE_UI_BENCH_SECONDS=5 ui details-pane    (per size; default 20)

#include "app/shell/app_controller.h"
#include "app/helpers/dashboard_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "bench_support.h"
#include "ui_bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace velvane::bench {
namespace {

using engine::HostPublishedState;
using engine::StateGroup;

// Measures, for one guest count at a time, what it costs to push a changed guest table through the
// model to an open pane. runSize builds its own fixture state, model, engine and window, so one
// size's data doesn't carry over to the next. A timer changes the guests in the state and then
// drains the posted events, so each sample takes in the model's reaction, while the window's
// signals time the frames separately. Counters are cleared after a warm-up, before that timer
// starts.
constexpr const char* kDocument = R"(
import QtQuick
import Velvane as V
import Velvane.Panels as P
Window {
    id: root
    required property V.HostModel host
    width: 1216
    height: 1000
    visible: true
    color: P.Palette.background
    Flickable {
        anchors.fill: parent
        contentHeight: pane.implicitHeight + 56
        V.DetailsPane { id: pane; x: 28; y: 28; width: parent.width - 56; host: root.host }
    }
}
)";

void runSize(QGuiApplication& app, std::size_t guestCount, int seconds) {
    app::QtMainThread main;
    testing::HostStateFixture state;
    testing::RecordingHostCommands commands;
    // Fills the pane's state; its guests are then replaced by guestCount numbered ones.
    testing::fillDetailsPane(state.edit(), platform::systemWallClock().now());
    {
        auto& guests = state.edit().guests.guests;
        guests.clear();
        for (std::uint32_t i = 0; i < guestCount; ++i) {
            auto guest = testing::guestNumbered(i, "Guest " + std::to_string(i));
            // Guests 0, 10, 20 and so on keep the channel guestNumbered gave them; the others go
            // by remainder, so guest 11 gets index 2 and guest 12 index 0.
            if (i % 10 != 0) guest.channel = protocol::kAllChannels[i % 3];
            guest.packetsExpected = 1000;
            guest.headphoneRoute = i % 2 ? "Headphones" : "";
            guests.push_back(guest);
        }
    }
    // Built once the roster is complete, because the guests above were written through edit()
    // without a publication.
    app::HostModel model(main, state, commands);
    app::AppController controller(nullptr);
    app::AppController::install(&controller);

    int resets = 0;
    auto* table = model.detailsPane()->guests();
    QObject::connect(table, &QAbstractItemModel::modelReset, &app, [&] { ++resets; });
    QObject::connect(table, &QAbstractItemModel::layoutChanged, &app, [&] { ++resets; });

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("host"), QVariant::fromValue(&model)}});
    engine.loadData(kDocument);
    if (engine.rootObjects().isEmpty()) return;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return;

    std::vector<double> frameMs;
    int frames = 0;
    // -1 means that no synchronisation is waiting for its swap. The swap handler puts it back, so
    // a swap without a start counts as a frame but adds no time.
    qint64 syncStart = -1;
    QElapsedTimer clock;
    clock.start();
    // Direct connections read the clock as the signal is emitted, even on a render thread; queued
    // ones would add the wait for the GUI thread. A start at 5.0 ms and a swap at 12.5 ms give
    // 7.5.
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, &app, [&] { syncStart = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            ++frames;
            if (syncStart >= 0) frameMs.push_back(double(clock.nsecsElapsed() - syncStart) / 1e6);
            syncStart = -1;
        },
        Qt::DirectConnection);

    // Seeded anew in each call, so both sizes draw from the same sequence.
    std::mt19937 rng(7);
    std::vector<double> publishMs;
    QTimer publisher;
    QObject::connect(&publisher, &QTimer::timeout, &app, [&] {
        QElapsedTimer took;
        took.start();
        state.publish(StateGroup::guests, [&](HostPublishedState& s) {
            // Only figures change; no guest is added, removed or moved, so the table's rows keep
            // their identity and order.
            for (auto& guest : s.guests.guests) {
                guest.rttNs = std::uniform_int_distribution<std::uint64_t>(2'000'000, 40'000'000)(rng);
                guest.offsetNs = std::uniform_int_distribution<std::int64_t>(-3'000'000, 3'000'000)(rng);
                guest.packetsExpected += 50;
                guest.framesPlayed += 12;
            }
        });
        // The model's update for the turn runs from the posted flush.
        QCoreApplication::sendPostedEvents();
        // Read after the posted events are drained, so the sample holds the change to the guests,
        // the publication and the work it posted.
        publishMs.push_back(double(took.nsecsElapsed()) / 1e6);
    });

    runFor(1000);  // the first frames settle
    // The publisher hasn't started yet, so publishMs is still empty and needs no clearing.
    frames = 0;
    frameMs.clear();
    resets = 0;
    const double cpuBefore = threadCpuSeconds();
    // Every 250 ms for 20 s gives about 80 samples; for p99 percentile then reads index 78 (0.99 ×
    // 79 = 78.2, cut down), the second highest.
    publisher.start(250);
    runFor(seconds * 1000);
    publisher.stop();
    const double cpu = threadCpuSeconds() - cpuBefore;

    std::printf("details pane, %zu guests, %d s:\n", guestCount, seconds);
    std::printf("  publications: %zu; GUI-thread ms per publication: p50 %.2f, p99 %.2f, max %.2f\n", publishMs.size(),
                percentile(publishMs, 0.5), percentile(publishMs, 0.99),
                publishMs.empty() ? 0.0 : *std::max_element(publishMs.begin(), publishMs.end()));
    // Divided by the requested length, not a measured one: 1 s of CPU in a 20 s run reads as 5 %.
    std::printf("  UI-thread CPU: %.3f s = %.2f %% of a core\n", cpu, 100.0 * cpu / seconds);
    std::printf("  frames drawn: %d\n", frames);
    std::printf("  frame time ms (synchronise to swap): p50 %.2f, p99 %.2f, max %.2f\n", percentile(frameMs, 0.5),
                percentile(frameMs, 0.99), frameMs.empty() ? 0.0 : *std::max_element(frameMs.begin(), frameMs.end()));
    std::printf("  guest table resets: %d\n", resets);
    // Takes the controller out before this function's local one is destroyed.
    app::AppController::install(nullptr);
}

}  // namespace

int runDetailsPaneBench(QGuiApplication& app) {
    // Zero, a negative number or text that is no number ends up as 1, since a failed parse gives
    // 0.
    const int seconds = qEnvironmentVariableIsSet("VELVANE_UI_BENCH_SECONDS")
                            ? std::max(1, qEnvironmentVariableIntValue("VELVANE_UI_BENCH_SECONDS"))
                            : 20;
    // The sizes run one after the other, each with its settling second, so the default takes about
    // 42 s plus loading.
    for (const std::size_t count : {std::size_t{200}, std::size_t{10'000}}) runSize(app, count, seconds);
    return 0;
}

}  // namespace velvane::bench
