// DJEngineCore: the queues, the published state, the role's publication and the logs.

#include "dj/role/dj_engine_core.h"

#include <algorithm>
#include <utility>

#include "network/connection_log.h"
#include "protocol/dj_wire.h"

namespace velvane::dj {

DJEngineCore::DJEngineCore(DJEnvironment environment)
    : env_(std::move(environment)),
      main_(*env_.mainQueue),
      net_(env_.makeQueue(kDJNetQueueLabel, platform::QueuePriority::userInitiated)),
      audio_(env_.makeQueue(kDJAudioQueueLabel, platform::QueuePriority::userInteractive)),
      capture_(env_.makeQueue(kDJCaptureQueueLabel, platform::QueuePriority::userInitiated)),
      probe_(env_.makeQueue(kDJProbeQueueLabel, platform::QueuePriority::utility)),
      clock_(*env_.clock),
      wall_(*env_.wallClock),
      djID_(protocol::Uuid::random()),
      networkProbe_(std::move(env_.network)),
      estimator_(256, 24, 40.0),
      spectrum_(std::make_shared<audio::PlaybackSpectrum>()) {}

std::string DJEngineCore::cleanName(const std::string& name) const {
    return protocol::cleanDJName(name, env_.machineName ? env_.machineName() : "");
}

const DJEngineState& DJEngineCore::state() const {
    RUN_ON(main_);
    return state_;
}

DJEngineState& DJEngineCore::edit() {
    RUN_ON(main_);
    return state_;
}

void DJEngineCore::changed(DJStateGroup group) {
    RUN_ON(main_);
    if (group == DJStateGroup::role && roleMirror_) {
        roleMirror_->roleChanged(state_.phase, state_.channel.has_value(), cleanName(state_.displayName));
    }
    const auto observers = observers_;
    for (auto* observer : observers) observer->djStateChanged(group);
}

void DJEngineCore::addObserver(DJEngineObserver* observer) {
    RUN_ON(main_);
    observers_.push_back(observer);
}

void DJEngineCore::removeObserver(DJEngineObserver* observer) {
    RUN_ON(main_);
    std::erase(observers_, observer);
}

void DJEngineCore::setRoleMirror(DJRoleMirror* mirror) { roleMirror_ = mirror; }

DJRoleMachine& DJEngineCore::role() {
    RUN_ON(main_);
    return role_;
}

void DJEngineCore::publishRole(bool groupChanged) {
    RUN_ON(main_);
    if (role_.publish(state_)) {
        refreshSendSnapshot();
    } else if (!groupChanged) {
        return;
    }
    changed(DJStateGroup::role);
}

void DJEngineCore::refreshSendSnapshot() {
    RUN_ON(main_);
    gate_.refresh(makeSendSnapshot(state_.phase, state_.sendPaused, state_.channel, format_.codec, format_.bitrate,
                                   state_.gainDb));
}

const DJStreamFormat& DJEngineCore::streamFormat() const {
    RUN_ON(main_);
    return format_;
}

void DJEngineCore::setStreamFormat(DJStreamFormat format) {
    RUN_ON(main_);
    format_ = format;
    refreshSendSnapshot();
}

std::uint64_t DJEngineCore::beginSession() {
    RUN_ON(main_);
    return ++session_;
}

void DJEngineCore::postToSession(std::uint64_t session, std::function<void()> fn) {
    postToMain([this, session, fn = std::move(fn)] {
        RUN_ON(main_);
        if (session == session_) fn();
    });
}

void DJEngineCore::dayLog(const std::string& line) const {
    if (env_.dayLog) env_.dayLog(line);
}

void DJEngineCore::logConnection(network::ConnectionLogStage stage, std::string detail) {
    dayLog(network::connectionEventLogText("dj", stage, detail));
    postToMain([this, stage, detail = std::move(detail), at = wall_.now()]() mutable {
        RUN_ON(main_);
        state_.connectionLog.append(stage, std::move(detail), at);
        changed(DJStateGroup::connectionLog);
    });
}

}  // namespace velvane::dj
