#pragma once
// The host window's Quick Tests reach the HostModel's fixtures through this object: it
// publishes published-state changes group by group, as the engine does, and reads back the
// operations the model called. QML reaches it as the singleton `Host` of "VelvaneTest".
//
// GUI thread.

#include "app/helpers/hostile_names.h"
#include "app/helpers/model_fixtures.h"
#include "viewmodel/window_values.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace velvane::testing {

class HostFixtureControl : public QObject {
    Q_OBJECT

public:
    HostFixtureControl(HostStateFixture& state, RecordingHostCommands& commands, QObject* parent = nullptr)
        : QObject(parent), state_(state), commands_(commands) {}

    // Setup phase with the seeded draft name, nothing else published, no calls recorded.
    Q_INVOKABLE void reset(const QString& draftName) {
        publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party = {};
            s.party.draftPartyName = draftName.toStdString();
        });
        publish(engine::StateGroup::guests, [](engine::HostPublishedState& s) { s.guests = {}; });
        publish(engine::StateGroup::djs, [](engine::HostPublishedState& s) { s.djs = {}; });
        publish(engine::StateGroup::status, [](engine::HostPublishedState& s) { s.status = {}; });
        state_.elapsed = 0;
        commands_.calls.clear();
    }

    // "setup", "live" or "ended".
    Q_INVOKABLE void setPhase(const QString& phase) {
        const auto parsed = engine::partyPhaseFromRaw(phase.toStdString());
        publish(engine::StateGroup::party,
                [&](engine::HostPublishedState& s) { s.party.partyPhase = parsed.value_or(engine::HostPartyPhase::setup); });
    }
    Q_INVOKABLE void setFocusedChannel(int channel) {
        publish(engine::StateGroup::party,
                [&](engine::HostPublishedState& s) { s.party.focusedChannel = viewmodel::channelFromNumber(channel); });
    }
    Q_INVOKABLE void setShowSuperlatives(bool show) {
        publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) { s.party.showSuperlatives = show; });
    }
    // Empty: no error.
    Q_INVOKABLE void setLastError(const QString& error) {
        publish(engine::StateGroup::status, [&](engine::HostPublishedState& s) {
            if (error.isEmpty()) s.status.lastError.reset();
            else s.status.lastError = error.toStdString();
        });
    }
    Q_INVOKABLE void setGuests(int count, int peak) {
        publish(engine::StateGroup::guests, [&](engine::HostPublishedState& s) {
            s.guests.guests.clear();
            for (int i = 0; i < count; ++i) s.guests.guests.push_back(guestNumbered(std::uint32_t(i), "Guest"));
        });
        publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) { s.party.peakListeners = peak; });
    }
    Q_INVOKABLE void setElapsed(double seconds) { state_.elapsed = seconds; }
    Q_INVOKABLE void setJoin(const QString& advertisedName, const QString& ipv4, int port) {
        publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party.advertisedName = advertisedName.toStdString();
            s.party.port = port;
        });
        publish(engine::StateGroup::status, [&](engine::HostPublishedState& s) {
            if (ipv4.isEmpty()) s.status.networkStatus.localIPv4.reset();
            else s.status.networkStatus.localIPv4 = ipv4.toStdString();
        });
    }
    // Channels 0 red, 1 green, 2 blue.
    Q_INVOKABLE void proposeSwap(const QString& moving, int from, const QString& occupant, int to) {
        publish(engine::StateGroup::djs, [&](engine::HostPublishedState& s) {
            s.djs.pendingDJSwap = dj::DJSwapProposal{{},
                                                     moving.toStdString(),
                                                     *viewmodel::channelFromNumber(from),
                                                     {},
                                                     occupant.toStdString(),
                                                     *viewmodel::channelFromNumber(to)};
        });
    }
    Q_INVOKABLE void clearSwap() {
        publish(engine::StateGroup::djs, [](engine::HostPublishedState& s) { s.djs.pendingDJSwap.reset(); });
    }

    // The hostile names (hostile_names.h): how many, and the i-th published as the draft name,
    // the advertised name and both DJs of a swap.
    Q_INVOKABLE int hostileNameCount() const { return static_cast<int>(hostileNames().size()); }
    Q_INVOKABLE QString hostileNameWhat(int i) const { return QString::fromUtf8(hostileNames().at(i).what); }
    Q_INVOKABLE void useHostileName(int i) {
        const std::string& name = hostileNames().at(std::size_t(i)).name;
        publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party.draftPartyName = name;
            s.party.advertisedName = name;
        });
        publish(engine::StateGroup::djs, [&](engine::HostPublishedState& s) {
            s.djs.pendingDJSwap = dj::DJSwapProposal{{}, name, protocol::VelvaneChannel::red,
                                                     {}, name, protocol::VelvaneChannel::blue};
        });
    }
    // The i-th hostile name as the window must show it: made safe, never interpreted.
    Q_INVOKABLE QString hostileNameShown(int i) const { return viewmodel::shownText(hostileNames().at(i).name); }

    // The operations the model called, in order ("startParty", "cancelDJSwap"…).
    Q_INVOKABLE QStringList calls() const {
        QStringList out;
        for (const auto& call : commands_.calls) out.append(QString::fromStdString(call));
        return out;
    }

private:
    template <class Fn>
    void publish(engine::StateGroup group, Fn&& edit) {
        state_.publish(group, std::forward<Fn>(edit));
    }

    HostStateFixture& state_;
    RecordingHostCommands& commands_;
};

}  // namespace velvane::testing
