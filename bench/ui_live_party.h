#pragma once
// The live dashboard's benchmark party, shared by the window's live cases (ui_live_bench.cpp,
// ui_details_bench.cpp): the dashboard in a window, the engine's side of a busy party played on
// the GUI thread. Header-only; GUI thread. (The frame-time measure is ui_bench_support.h's.)

#include "app/shell/app_controller.h"
#include "app/helpers/dashboard_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "ui_bench_support.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace velvane::bench {

using engine::HostPublishedState;
using engine::StateGroup;
using protocol::VelvaneChannel;

inline constexpr const char* kDocument = R"(
import QtQuick
import Velvane as V
import Velvane.Panels as P
Window {
    id: root
    required property V.HostModel host
    width: 1216
    height: 1100
    visible: true
    color: P.Palette.background
    Flickable {
        anchors.fill: parent
        contentHeight: dashboard.implicitHeight + 56
        V.LiveDashboard { id: dashboard; x: 28; y: 28; width: parent.width - 56; host: root.host }
    }
}
)";

// The live dashboard's party (fillLiveDashboard) with all three channels streaming and 200
// guests, every tenth in the lobby, none on a weak link yet.
inline void fillBusyParty(HostPublishedState& s) {
    testing::fillLiveDashboard(s, platform::systemWallClock().now());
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

// The busy party's published state (fillBusyParty), the window's model over it, installed as
// the application's, and the dashboard's window once shown.
class BusyDashboard {
public:
    BusyDashboard() {
        fillBusyParty(state.edit());
        model = std::make_unique<app::HostModel>(main, state, commands);
        app::AppController::install(&controller);
    }
    // Loads the dashboard's window (kDocument); null when it does not load.
    QQuickWindow* show() {
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("host"), QVariant::fromValue(static_cast<QObject*>(model.get()))}});
        engine.loadData(kDocument);
        if (engine.rootObjects().isEmpty()) return nullptr;
        return qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    }

    app::QtMainThread main;
    testing::HostStateFixture state;
    testing::RecordingHostCommands commands;
    std::unique_ptr<app::HostModel> model;
    app::AppController controller{nullptr};
    QQmlApplicationEngine engine;  // last: goes first, before what its views read
};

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

}  // namespace velvane::bench
