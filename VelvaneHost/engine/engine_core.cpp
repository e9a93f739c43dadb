/*
 * Builds the state the host engine's parts share and writes its logs. A connection event goes to
 * the day log at once on the calling queue, then to the published in-memory log on the main queue,
 * by a posted task if the caller is elsewhere. Party events are edited straight into published
 * state.
 */
#include "engine/engine_core.h"

#include "diagnostics/day_log.h"
#include "protocol/uuid.h"

namespace velvane::engine {
namespace {

DayLog dayLogFor(const HostEngineEnvironment& env) {
    if (env.dayLog) return env.dayLog;
    // The file URL is asked for again with every line, not captured once.
    return [](const std::string& line) { diagnostics::appendDayLogLine(line, diagnostics::dayLogFileURL()); };
}

}  // namespace

// Members initialise in declaration order, and the order matters: queues_ and shared_ read env_,
// and published_ takes the party cell out of shared_.
EngineCore::EngineCore(HostEngineEnvironment environment)
    : env_(std::move(environment)),
      queues_(EngineQueues::make(env_.queueFactory)),
      shared_(std::make_shared<EngineShared>(env_.hostClock, env_.wallClock, dayLogFor(env_))),
      published_(env_.mainQueue, shared_->partyCell) {}

void EngineCore::appendConnectionLog(network::ConnectionLogStage stage, const std::string& detail) {
    dayLog(network::connectionEventLogText("host", stage, detail));
    showConnectionEvent(stage, detail);
}

void EngineCore::showConnectionEvent(network::ConnectionLogStage stage, const std::string& detail) {
    if (env_.mainQueue.isCurrent()) {
        edit(StateGroup::logs,
             [&](HostPublishedState& s) { s.logs.connectionLog.append(stage, detail, env_.wallClock.now()); });
        return;
    }
    // Only the in-memory line: the day log has it already.
    env_.mainQueue.post([alive = lifetime_, this, stage, detail] {
        // The lifetime is locked before `this` is used; the second call then finds itself on the
        // main queue and takes the branch above.
        if (alive.lock()) showConnectionEvent(stage, detail);
    });
}

void EngineCore::logPartyEvent(const std::string& kind, const std::string& detail) {
    edit(StateGroup::logs, [&](HostPublishedState& s) {
        auto& events = s.logs.partyEvents;
        events.push_back({protocol::Uuid::random(), env_.wallClock.now(), kind, detail});
        if (events.size() > LogsState::kPartyEventLimit) {
            // Drops from the front, oldest first: at 2001 events, end minus 2000 is the second
            // element, so one event goes.
            events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(LogsState::kPartyEventLimit));
        }
    });
}

}  // namespace velvane::engine
