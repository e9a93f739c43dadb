#include "engine/engine_timers.h"

#include "engine/host_engine.h"
#include "protocol/text_rules.h"

#include <algorithm>
#include <chrono>

namespace velvane::engine {

using namespace std::chrono_literals;

LinkGrade gradeLink(std::optional<int> rssiDbm) {
    if (!rssiDbm || *rssiDbm == 0) return {};
    if (*rssiDbm >= -60) return {network::GuestSignalQuality::good, rssiDbm};
    if (*rssiDbm >= -72) return {network::GuestSignalQuality::ok, rssiDbm};
    return {network::GuestSignalQuality::weak, rssiDbm};
}

std::optional<std::string> shownNetworkName(const std::optional<std::string>& ssid) {
    if (!ssid) return std::nullopt;
    const auto trimmed = protocol::trimmedWhitespaceAndNewlines(*ssid);
    if (trimmed.empty() || trimmed == "Wi-Fi") return std::nullopt;
    return ssid;
}

EngineTimers::EngineTimers(HostEngine& engine) : engine_(engine), main_(engine.mainQueue()) {}

void EngineTimers::start() {
    RUN_ON(main_);
    const std::weak_ptr<HostEngine> weak = engine_.weak_from_this();
    auto onMain = [weak](void (HostEngine::*tick)()) {
        return [weak, tick] {
            if (auto engine = weak.lock()) ((*engine).*tick)();
        };
    };
    prune_ = main_.repeating(1s, onMain(&HostEngine::pruneTick));
    metrics_ = main_.repeating(500ms, onMain(&HostEngine::metricsTick));
    watchdog_ = main_.repeating(500ms, onMain(&HostEngine::watchdogTick));
    const std::weak_ptr<EngineShared> shared = engine_.shared_;
    platform::TaskQueue& mainQueue = main_;
    reactionFlush_ = engine_.queues_.reactions.repeating(250ms, [shared, weak, &mainQueue] {
        auto part = shared.lock();
        if (!part || !part->reactionsEnabled.load()) return;
        const auto nowNs = part->hostClock.nowNs();
        if (auto batch = part->reactionHub.flush(nowNs)) {
            if (auto core = part->core()) {
                const auto crowd = protocol::VelvaneCrowdSnapshot::fromCounts(part->listenerCounts());
                core->broadcast(protocol::VelvaneMessage::ReactionBatch{crowd, std::move(*batch)}, 1);
            }
        }
        auto summary = part->reactionHub.summary(part->listenerCounts(), nowNs);
        mainQueue.post([weak, summary = std::move(summary)]() mutable {
            if (auto engine = weak.lock()) {
                engine->edit(StateGroup::party,
                             [&](HostPublishedState& s) { s.party.reactionSummary = std::move(summary); });
            }
        });
    });
    crowd_ = main_.repeating(1s, onMain(&HostEngine::crowdTick));
}

void EngineTimers::checkCaptureStall() {
    RUN_ON(main_);
    const auto& state = engine_.state();
    const bool streamsSystem = std::any_of(state.channels.channels.begin(), state.channels.channels.end(),
                                           [](const ChannelState& c) {
                                               return c.isStreaming && c.source == protocol::VelvaneAudioSource::system();
                                           });
    auto capture = engine_.env_.capture;
    if (!streamsSystem || !capture) return;
    if (!state.channels.systemCaptureRunning && !capture->isRunning()) return;
    const auto last = capture->lastFrameNs();
    if (last == 0 || engine_.env_.hostClock.nowNs() - last <= 2'000'000'000ull) return;
    engine_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.captureAlert = kCaptureStallAlert; });
    if (restartingCapture_) return;
    restartingCapture_ = true;
    // Stopping and starting the capture can take seconds: never on the main queue.
    const std::weak_ptr<HostEngine> weak = engine_.weak_from_this();
    platform::TaskQueue& mainQueue = main_;
    engine_.queues_.sources.post([capture, weak, &mainQueue] {
        auto status = capture->restart();
        mainQueue.post([weak, status = std::move(status)] {
            auto engine = weak.lock();
            if (!engine) return;
            engine->edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.systemCaptureRunning = status.ok(); });
            engine->edit(StateGroup::status, [&](HostPublishedState& s) {
                if (status.ok()) {
                    s.status.captureAlert = kCaptureRestartedAlert;
                } else {
                    s.status.lastError = status.error().message;
                    s.status.captureAlert = "Capture restart failed: " + status.error().message;
                }
            });
            engine->timers_->captureRestartFinished();
        });
    });
}

void EngineTimers::captureRestartFinished() {
    RUN_ON(main_);
    restartingCapture_ = false;
}

void EngineTimers::checkDJAudio() {
    RUN_ON(main_);
    if (engine_.state().party.partyPhase != HostPartyPhase::live) return;
    if (engine_.shared().djHub.refreshLiveness(engine_.env_.hostClock.nowNs()).empty()) return;
    engine_.syncDJChannelStreaming();
    engine_.refreshDJLists();
    engine_.sendChannelInfoToDJs();
}

}  // namespace velvane::engine
