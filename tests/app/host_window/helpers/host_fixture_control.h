#pragma once
// The QML singleton `HostFixture` of the module "VelvaneTest": lets a Quick Test publish host
// states through the HostStateFixture behind the window's HostModel and read the operations
// the model called.
//
// GUI thread.

#include "app/helpers/dashboard_states.h"
#include "app/helpers/hostile_names.h"
#include "app/helpers/model_fixtures.h"
#include "viewmodel/window_values.h"

#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace velvane::testing {

class HostFixtureControl : public QObject {
    Q_OBJECT

public:
    HostFixtureControl(HostStateFixture& state, RecordingHostCommands& commands, QObject* parent = nullptr)
        : QObject(parent), state_(state), commands_(commands), seeded_(state.state()) {}

    // The state the runner seeded, published in every group, and no recorded operations.
    Q_INVOKABLE void reset() {
        commands_.calls.clear();
        state_.elapsed = 0;
        state_.publishAll([&](engine::HostPublishedState& s) { s = seeded_; });
    }
    // fillLiveDashboard / fillClickDashboard at the current wall time.
    Q_INVOKABLE void showLiveDashboard() {
        state_.publishAll(
            [](engine::HostPublishedState& s) { fillLiveDashboard(s, platform::systemWallClock().now()); });
    }
    Q_INVOKABLE void showClickDashboard() {
        state_.publishAll(
            [](engine::HostPublishedState& s) { fillClickDashboard(s, platform::systemWallClock().now()); });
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
    // --- The host window: setup page, end card, join overlay, swap dialog ---
    Q_INVOKABLE void setDraftPartyName(const QString& name) {
        state_.publish(engine::StateGroup::party,
                       [&](engine::HostPublishedState& s) { s.party.draftPartyName = name.toStdString(); });
    }
    // "setup", "live" or "ended".
    Q_INVOKABLE void setPhase(const QString& phase) {
        const auto parsed = engine::partyPhaseFromRaw(phase.toStdString());
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party.partyPhase = parsed.value_or(engine::HostPartyPhase::setup);
        });
    }
    Q_INVOKABLE void setFocusedChannel(int channel) {
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party.focusedChannel = viewmodel::channelFromNumber(channel);
        });
    }
    Q_INVOKABLE void setShowSuperlatives(bool show) {
        state_.publish(engine::StateGroup::party,
                       [&](engine::HostPublishedState& s) { s.party.showSuperlatives = show; });
    }
    // Empty: no error.
    Q_INVOKABLE void setLastError(const QString& error) {
        state_.publish(engine::StateGroup::status, [&](engine::HostPublishedState& s) {
            if (error.isEmpty()) s.status.lastError.reset();
            else s.status.lastError = error.toStdString();
        });
    }
    Q_INVOKABLE void setGuests(int count, int peak) {
        state_.publish(engine::StateGroup::guests, [&](engine::HostPublishedState& s) {
            s.guests.guests.clear();
            for (int i = 0; i < count; ++i) s.guests.guests.push_back(guestNumbered(std::uint32_t(i), "Guest"));
        });
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) { s.party.peakListeners = peak; });
    }
    // The party's age the model reads (the engine's comes from its clock).
    Q_INVOKABLE void setElapsed(double seconds) { state_.elapsed = seconds; }
    // The published name, and the port and address the join code and QR text come from.
    Q_INVOKABLE void setJoin(const QString& advertisedName, const QString& ipv4, int port) {
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party.advertisedName = advertisedName.toStdString();
            s.party.port = port;
        });
        state_.publish(engine::StateGroup::status, [&](engine::HostPublishedState& s) {
            if (ipv4.isEmpty()) s.status.networkStatus.localIPv4.reset();
            else s.status.networkStatus.localIPv4 = ipv4.toStdString();
        });
    }
    // Channels 0 red, 1 green, 2 blue.
    Q_INVOKABLE void proposeSwap(const QString& moving, int from, const QString& occupant, int to) {
        state_.publish(engine::StateGroup::djs, [&](engine::HostPublishedState& s) {
            s.djs.pendingDJSwap = dj::DJSwapProposal{{}, moving.toStdString(), *viewmodel::channelFromNumber(from),
                                                     {}, occupant.toStdString(), *viewmodel::channelFromNumber(to)};
        });
    }
    Q_INVOKABLE void clearSwap() {
        state_.publish(engine::StateGroup::djs, [](engine::HostPublishedState& s) { s.djs.pendingDJSwap.reset(); });
    }
    // The hostile names (hostile_names.h): how many, what each is, the i-th published as the
    // draft name, the advertised name and both DJs of a swap, and as the window must show it.
    Q_INVOKABLE int hostileNameCount() const { return static_cast<int>(hostileNames().size()); }
    Q_INVOKABLE QString hostileNameWhat(int i) const { return QString::fromUtf8(hostileNames().at(std::size_t(i)).what); }
    Q_INVOKABLE void useHostileName(int i) {
        const std::string& name = hostileNames().at(std::size_t(i)).name;
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party.draftPartyName = name;
            s.party.advertisedName = name;
        });
        state_.publish(engine::StateGroup::djs, [&](engine::HostPublishedState& s) {
            s.djs.pendingDJSwap =
                dj::DJSwapProposal{{}, name, protocol::VelvaneChannel::red, {}, name, protocol::VelvaneChannel::blue};
        });
    }
    Q_INVOKABLE QString hostileNameShown(int i) const {
        return viewmodel::shownText(hostileNames().at(std::size_t(i)).name);
    }

    // --- The details pane, the click-track row, the Settings window ---
    Q_INVOKABLE void showDetailsPane() {
        state_.publishAll([](engine::HostPublishedState& s) { fillDetailsPane(s, platform::systemWallClock().now()); });
    }
    // 0 click, 1 live.
    Q_INVOKABLE void setMode(int mode) {
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party.mode = mode == 1 ? engine::HostMode::live : engine::HostMode::click;
        });
    }
    Q_INVOKABLE void setPlaying(bool playing) {
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) { s.party.isPlaying = playing; });
    }
    // Test tracks named `names`, with paths in a folder that does not exist (each "missing").
    Q_INVOKABLE void setTestTracks(const QStringList& names) {
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party.testTracks.clear();
            std::uint32_t n = 700;
            for (const QString& name : names) {
                s.party.testTracks.push_back({guestNumbered(n++, {}).id,
                                              "/nonexistent/tracks/" + name.toStdString() + ".mp3", name.toStdString()});
            }
        });
    }
    Q_INVOKABLE QString testTrackId(int i) const {
        return QString::fromStdString(state_.state().party.testTracks.at(std::size_t(i)).id.upperText());
    }
    // What the defaults store holds under the party-name key (empty text: nothing).
    Q_INVOKABLE void setSavedPartyName(const QString& name) {
        if (name.isEmpty()) commands_.savedName.reset();
        else commands_.savedName = name.toStdString();
    }
    Q_INVOKABLE QString savedPartyName() const { return QString::fromStdString(commands_.savedName.value_or("")); }

    // The model's operations so far, e.g. "setFocusedChannel Red".
    Q_INVOKABLE QStringList hostCalls() const {
        QStringList calls;
        for (const auto& call : commands_.calls) calls.append(QString::fromStdString(call));
        return calls;
    }

    // A fresh empty folder of the test's, for saves (the one before it is deleted).
    Q_INVOKABLE QString scratchFolder() {
        scratch_ = std::make_unique<QTemporaryDir>();
        return scratch_->path();
    }
    // What a file holds, as UTF-8 text; "<missing>" when it cannot be read.
    Q_INVOKABLE static QString fileText(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }
    // The party log's text the model exports.
    Q_INVOKABLE QString exportText() const { return QString::fromStdString(commands_.exportText); }

private:
    HostStateFixture& state_;
    RecordingHostCommands& commands_;
    const engine::HostPublishedState seeded_;
    std::uint64_t bubbleSerial_ = 100;
    std::unique_ptr<QTemporaryDir> scratch_;
};

}  // namespace velvane::testing
