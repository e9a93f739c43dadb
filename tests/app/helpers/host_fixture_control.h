#pragma once
// The QML singleton `HostFixture` of the module "VelvaneTest": lets a Quick Test publish host
// states through the HostStateFixture behind the window's HostModel and read the operations
// the model called.
//
// GUI thread.

#include "app/helpers/dashboard_states.h"
#include "app/helpers/model_fixtures.h"
#include "viewmodel/window_values.h"

#include <QObject>
#include <QStringList>

namespace velvane::testing {

class HostFixtureControl : public QObject {
    Q_OBJECT

public:
    HostFixtureControl(HostStateFixture& state, RecordingHostCommands& commands, QObject* parent = nullptr)
        : QObject(parent), state_(state), commands_(commands), seeded_(state.state()) {}

    // The state the runner seeded, published in every group, and no recorded operations.
    Q_INVOKABLE void reset() {
        commands_.calls.clear();
        publishAll([&](engine::HostPublishedState& s) { s = seeded_; });
    }
    // fillLiveDashboard / fillClickDashboard at the current wall time.
    Q_INVOKABLE void showLiveDashboard() {
        publishAll([](engine::HostPublishedState& s) { fillLiveDashboard(s, platform::systemWallClock().now()); });
    }
    Q_INVOKABLE void showClickDashboard() {
        publishAll([](engine::HostPublishedState& s) { fillClickDashboard(s, platform::systemWallClock().now()); });
    }
    // A DJ called `name` holds `channel`.
    Q_INVOKABLE void putDJOn(int channel, const QString& name) {
        state_.publish(engine::StateGroup::djs, [&](engine::HostPublishedState& s) {
            dj::RemoteDJInfo info;
            info.id = protocol::Uuid::random();
            info.name = name.toStdString();
            info.channel = viewmodel::channelFromNumber(channel);
            info.status = dj::DJLinkStatus::live;
            s.djs.remoteDJs = {info};
        });
    }
    Q_INVOKABLE void setChosenFileTitle(const QString& title) {
        state_.publish(engine::StateGroup::party,
                       [&](engine::HostPublishedState& s) { s.party.chosenFileTitle = title.toStdString(); });
    }
    // The channel's bubbles become one bubble born now that lives `seconds`.
    Q_INVOKABLE void putBubbleOn(int channel, double seconds) {
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            const auto c = *viewmodel::channelFromNumber(channel);
            s.party.channelBubbles[c] = {bubbleAt(++bubbleSerial_, c, platform::systemWallClock().now(), 0.5, seconds)};
        });
    }
    // The model's operations so far, e.g. "setFocusedChannel Red".
    Q_INVOKABLE QStringList hostCalls() const {
        QStringList calls;
        for (const auto& call : commands_.calls) calls.append(QString::fromStdString(call));
        return calls;
    }

private:
    template <class Fn>
    void publishAll(Fn&& edit) {
        state_.publish(engine::StateGroup::party, edit);
        for (const auto group : {engine::StateGroup::channels, engine::StateGroup::guests, engine::StateGroup::djs,
                                 engine::StateGroup::logs, engine::StateGroup::status}) {
            state_.publish(group, [](engine::HostPublishedState&) {});
        }
    }

    HostStateFixture& state_;
    RecordingHostCommands& commands_;
    const engine::HostPublishedState seeded_;
    std::uint64_t bubbleSerial_ = 100;
};

}  // namespace velvane::testing
