#pragma once
// The QML singleton `DJFixture` of the module "VelvaneTest": lets a Quick Test publish DJ
// states (dj_page_states.h) through the DJStateFixture behind the window's DJPageModel, move its clock
// (host time and the date together, or the date alone) and read the operations the model
// called.
//
// GUI thread.

#include "app/dj_page/helpers/dj_page_states.h"
#include "app/helpers/hostile_names.h"
#include "app/helpers/model_fixtures.h"

#include <QObject>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <string_view>

namespace velvane::testing {

class DJPageFixtureControl : public QObject {
    Q_OBJECT

public:
    DJPageFixtureControl(DJStateFixture& state, RecordingDJCommands& commands, platform::ManualClock& clock,
                     QObject* parent = nullptr)
        : QObject(parent), state_(state), commands_(commands), clock_(clock) {}

    // "join", "denied", "waiting", "green" or "paused" (dj_page_states.h), in every group; no
    // recorded operations, no resync pause.
    Q_INVOKABLE void show(const QString& name) {
        commands_.calls.clear();
        state_.pauseEndsNs.reset();
        const auto now = clock_.now();
        state_.publishAll([&](dj::DJEngineState& s) {
            if (name == "denied")
                fillDJDenied(s, now);
            else if (name == "waiting")
                fillDJWaiting(s, now);
            else if (name == "green")
                fillDJLiveGreen(s, now);
            else if (name == "paused")
                fillDJPaused(s, now);
            else
                fillDJJoin(s, now);
        });
    }
    // `count` parties named from the hostile names.
    Q_INVOKABLE void listHostileParties(int count) {
        const auto guests = hostileGuests(static_cast<std::size_t>(count));
        state_.publish(dj::DJStateGroup::parties, [&](dj::DJEngineState& s) {
            s.parties.clear();
            for (const auto& guest : guests) s.parties.push_back({guest.name, {"127.0.0.1", 5000}});
        });
    }
    // `count` listener cards named from the hostile names.
    Q_INVOKABLE void seatHostileGuests(int count) {
        const auto guests = hostileGuests(static_cast<std::size_t>(count));
        state_.publish(dj::DJStateGroup::crowd, [&](dj::DJEngineState& s) {
            s.channelGuests.clear();
            for (const auto& guest : guests) s.channelGuests.push_back({guest.id, 0, guest.name, 1});
        });
    }
    // A raw name of the hostile list, as the engine would hold it.
    Q_INVOKABLE QString hostileName(int index, int count) const {
        return QString::fromStdString(
            hostileGuests(static_cast<std::size_t>(count)).at(static_cast<std::size_t>(index)).name);
    }
    // Capture access missing with the engine's advice (empty advice: access granted).
    Q_INVOKABLE void setRecordingAdvice(const QString& advice) {
        state_.publish(dj::DJStateGroup::capture, [&](dj::DJEngineState& s) {
            s.permissionMissing = !advice.isEmpty();
            s.recordingAdvice = advice.toStdString();
        });
    }
    // One bubble born now that lives `seconds`.
    Q_INVOKABLE void addBubble(double seconds) {
        state_.publish(dj::DJStateGroup::crowd, [&](dj::DJEngineState& s) {
            extras::HostReactionBubble bubble;
            bubble.id = ++bubbleSerial_;
            bubble.emoji = "\xF0\x9F\x8E\x89";
            bubble.channel = protocol::VelvaneChannel::blue;
            bubble.born = clock_.now();
            bubble.xNorm = 0.5;
            bubble.size = 36;
            bubble.duration = seconds;
            s.reactionBubbles.push_back(bubble);
        });
    }
    // Host time and the date move forward together; or the date alone steps back.
    Q_INVOKABLE void advance(int ms) { clock_.advance(std::chrono::milliseconds(ms)); }
    Q_INVOKABLE void stepDateBack(int ms) { clock_.setWall(clock_.now() - std::chrono::milliseconds(ms)); }
    // A publication that changes nothing the page shows, so the model re-reads.
    Q_INVOKABLE void touchCrowd() {
        state_.publish(dj::DJStateGroup::crowd, [](dj::DJEngineState&) {});
    }
    // The operations the page asked for, in order. The bubble expiry's tick (every 0.4 s while
    // the booth shows bubbles) is left out, so a slow run cannot slip one between them: prunes()
    // counts its calls.
    Q_INVOKABLE QStringList calls() const {
        QStringList list;
        for (const auto& call : commands_.calls) {
            if (call != kPrune) list.append(QString::fromStdString(call));
        }
        return list;
    }
    Q_INVOKABLE int prunes() const {
        return static_cast<int>(std::count(commands_.calls.begin(), commands_.calls.end(), kPrune));
    }
    Q_INVOKABLE void clearCalls() { commands_.calls.clear(); }

private:
    static constexpr std::string_view kPrune = "pruneReactionBubbles";

    DJStateFixture& state_;
    RecordingDJCommands& commands_;
    platform::ManualClock& clock_;
    std::uint64_t bubbleSerial_ = 100;
};

}  // namespace velvane::testing
