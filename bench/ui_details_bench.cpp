// The live dashboard's details row at work: the busy party of the live case (bubbles on every
// channel, 200 guests republished every 0.25 s, a reaction summary every 0.25 s) first with the
// details row hidden and the summary quiet, then with the row shown, 30 emoji churning through
// the summary and 10 % of the guests on weak links. Printed for both: UI-thread CPU and frame
// time (synchronise to swap) p50/p99/max. Then one publication of 10,000 guests, 1,000 of them
// weak: the details model's update (weak list and SYNC card) and the whole model's turn on the
// GUI thread, and the frame after it. The level bars stand still in both phases (no spectra).
//
//   ui details          VELVANE_UI_BENCH_SECONDS=5 ui details    (length of each phase; default 20)

#include "app/shell/app_controller.h"
#include "app/details_row/helpers/details_row_states.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "bench_support.h"
#include "ui/helpers/offscreen_render.h"
#include "ui_live_party.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace velvane::bench {
namespace {

double msSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

}  // namespace

int runDetailsBench(QGuiApplication& app) {
    const int seconds = benchSeconds(20);
    BusyDashboard dashboard;
    auto& state = dashboard.state;
    auto& model = *dashboard.model;

    QQuickWindow* window = dashboard.show();
    if (!window) return 1;
    QQuickItem* detailsRow = testing::findNamedItem(window->contentItem(), QStringLiteral("detailsRow"));
    if (!detailsRow) return 1;

    Measure measure;
    measureFrames(*window, app, measure);

    BusyParty party(state);
    bool churning = false;
    std::size_t turn = 0;
    QTimer reactions, guests, summary;
    int nextChannel = 0;
    QObject::connect(&reactions, &QTimer::timeout, &app,
                     [&] { party.react(protocol::kAllChannels[std::size_t(nextChannel++ % 3)]); });
    QObject::connect(&guests, &QTimer::timeout, &app, [&] { party.guestsTick(); });
    QObject::connect(&summary, &QTimer::timeout, &app, [&] {
        if (!churning) return party.summaryTick();
        state.publish(StateGroup::party,
                      [&](HostPublishedState& s) { s.party.reactionSummary = testing::churningSummary(30, turn++); });
    });
    reactions.start(1000 / 18);
    guests.start(250);
    summary.start(250);

    const auto phase = [&](const char* name) {
        runFor(1000);
        measure.frames = 0;
        measure.frameMs.clear();
        const double cpu = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(seconds * 1000);
        printPhase(name, double(wall.nsecsElapsed()) / 1e9, threadCpuSeconds() - cpu, measure);
    };

    detailsRow->setVisible(false);
    phase("live dashboard, busy party, details row hidden");

    detailsRow->setVisible(true);
    churning = true;
    state.publish(StateGroup::guests, [](HostPublishedState& s) {
        for (std::size_t i = 0; i < s.guests.guests.size(); i += 10) s.guests.guests[i].packetsLost = 20;  // 20 weak
    });
    phase("live dashboard, busy party, details row shown (30 emoji churning, 20 of 200 weak)");

    reactions.stop();
    guests.stop();
    summary.stop();
    runFor(500);

    // 10,000 guests, 1,000 of them weak, every tenth from `offset`.
    const auto roster = [](std::size_t offset) {
        auto guests = testing::guestsWithWeakLinks(10'000, 0);
        for (std::size_t i = offset; i < guests.size(); i += 10) guests[i].packetsLost = 20;
        return guests;
    };
    const auto guestsMask = viewmodel::TurnCoalescer::GroupMask{1} << static_cast<unsigned>(StateGroup::guests);

    // The details model alone, from the 200 guests to 10,000 (the rest of the model not told).
    state.edit().guests.guests = roster(0);
    QElapsedTimer timer;
    timer.start();
    model.detailsRow()->refresh(guestsMask);
    const double detailsMs = msSince(timer);
    std::printf("one publication of 10,000 guests, 1,000 weak:\n");
    std::printf("  details model update (weak list, SYNC card): %.2f ms, %d weak rows\n", detailsMs,
                model.detailsRow()->weakConnections()->rowCount());

    // The whole model's turn for a roster whose weak guests all changed, and the frame after.
    for (const std::size_t offset : {std::size_t{5}, std::size_t{3}}) {
        auto next = roster(offset);
        timer.restart();
        state.publish(StateGroup::guests, [&](HostPublishedState& s) { s.guests.guests = std::move(next); });
        QCoreApplication::sendPostedEvents();
        const double turnMs = msSince(timer);
        measure.frames = 0;
        measure.frameMs.clear();
        runFor(300);
        std::printf(
            "  whole model turn, other 1,000 weak (every list and property the roster feeds): %.2f ms; "
            "next frame %.2f ms\n",
            turnMs, measure.frameMs.empty() ? 0.0 : measure.frameMs.front());
    }
    return 0;
}

}  // namespace velvane::bench
