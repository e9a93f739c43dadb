#pragma once
// The QML singleton `DetailsRowFixture` of the module "VelvaneTest": publishes the states of the
// dashboard's details row, monitor strip and DJ panels (details_row_states.h) through the
// HostStateFixture behind the window's HostModel, and sets who the seats say holds a channel.
// The operations the model called are read through HostFixture.hostCalls().
//
// GUI thread.

#include "app/details_row/helpers/details_row_states.h"
#include "app/helpers/hostile_names.h"
#include "app/helpers/model_fixtures.h"
#include "viewmodel/window_values.h"

#include <QObject>
#include <QString>
#include <QVariantList>

namespace velvane::testing {

class DetailsRowFixtureControl : public QObject {
    Q_OBJECT

public:
    DetailsRowFixtureControl(HostStateFixture& state, RecordingHostCommands& commands, QObject* parent = nullptr)
        : QObject(parent), state_(state), commands_(commands) {}

    // fillDetailsRow / fillMonitorAndDJs at the current wall time; the seats hold the
    // published DJs.
    Q_INVOKABLE void showDetailsRow() {
        state_.publishAll([](auto& s) { fillDetailsRow(s, platform::systemWallClock().now()); });
    }
    Q_INVOKABLE void showMonitorAndDJs() {
        state_.publishAll([](auto& s) { fillMonitorAndDJs(s, platform::systemWallClock().now()); });
        commands_.seats = seatedDJs(state_.state());
    }
    // The seats forget every DJ (one that just left), while the published lists still show them.
    Q_INVOKABLE void emptySeats() { commands_.seats.emplace(); }
    // The monitor channel (0 red, 1 green, 2 blue) and whether the monitor is on; no solo.
    Q_INVOKABLE void setMonitor(int channel, bool on) {
        state_.publish(engine::StateGroup::channels, [&](engine::HostPublishedState& s) {
            s.channels.monitorChannel = viewmodel::channelFromNumber(channel).value_or(protocol::VelvaneChannel::red);
            s.channels.hearWhatCrowdHears = on;
            s.channels.monitorSoloMask = 0;
        });
    }
    // The reactions in this display order, each [emoji, count] counted on red.
    Q_INVOKABLE void setReactions(const QVariantList& pairs) {
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            auto& summary = s.party.reactionSummary;
            summary = {};
            for (const QVariant& pair : pairs) {
                const QVariantList items = pair.toList();
                const std::string emoji = items.value(0).toString().toStdString();
                const std::int64_t count = items.value(1).toLongLong();
                summary.displayOrder.push_back(emoji);
                summary.windowCounts[emoji] = count;
                summary.channelCounts[emoji] = {{0, count}};
                summary.total += count;
                if (count > 0) ++summary.typeCount;
            }
        });
    }
    // The churning summary of `types` emoji at `turn` (details_row_states.h).
    Q_INVOKABLE void churnReactions(int types, int turn) {
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party.reactionSummary = churningSummary(std::size_t(types), std::size_t(turn));
        });
    }
    // `count` guests, every `weakEvery`-th weak.
    Q_INVOKABLE void setGuests(int count, int weakEvery) {
        state_.publish(engine::StateGroup::guests, [&](engine::HostPublishedState& s) {
            s.guests.guests = guestsWithWeakLinks(std::size_t(count), std::size_t(weakEvery));
        });
    }
    // `count` pending DJs, "DJ 0" to "DJ count-1" in that order (pendingDJsNumbered).
    Q_INVOKABLE void setPendingDJs(int count) {
        state_.publish(engine::StateGroup::djs, [&](engine::HostPublishedState& s) {
            s.djs.pendingDJs = pendingDJsNumbered(std::size_t(count));
        });
    }
    // Every hostile name as a weak guest (roster order) and as a pending DJ (same order).
    Q_INVOKABLE void useHostileNames() {
        state_.publish(engine::StateGroup::guests, [&](engine::HostPublishedState& s) {
            s.guests.guests.clear();
            for (std::size_t i = 0; i < hostileNames().size(); ++i) {
                engine::GuestInfo g = guestNumbered(std::uint32_t(i), hostileNames()[i].name);
                g.packetsExpected = 10;
                g.underruns = 1;
                s.guests.guests.push_back(g);
            }
        });
        state_.publish(engine::StateGroup::djs, [&](engine::HostPublishedState& s) {
            s.djs.pendingDJs.clear();
            for (std::size_t i = 0; i < hostileNames().size(); ++i) {
                dj::RemoteDJInfo info;
                info.id = guestNumbered(std::uint32_t(0x100 + i), {}).id;
                info.name = hostileNames()[i].name;
                s.djs.pendingDJs.push_back(info);
            }
        });
    }

private:
    HostStateFixture& state_;
    RecordingHostCommands& commands_;
};

}  // namespace velvane::testing
