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

void EngineTimers::checkDJAudio() {
    RUN_ON(main_);
    if (engine_.state().party.partyPhase != HostPartyPhase::live) return;
    auto& hub = engine_.shared().djHub;
    const auto changed = hub.refreshLiveness(engine_.env_.hostClock.nowNs());
    if (changed.empty()) return;
    // The channels held by DJs stream while their DJ is live and not paused.
    bool flagsChanged = false;
    engine_.edit(StateGroup::channels, [&](HostPublishedState& s) {
        for (auto channel : changed) {
            auto& state = s.channels.channels[protocol::rawValue(channel)];
            const bool streaming = hub.isLive(channel) && !hub.isChannelPaused(channel);
            flagsChanged |= state.isStreaming != streaming;
            state.isStreaming = streaming;
        }
    });
    if (flagsChanged) engine_.publishAudioSnapshot({}, false);
    engine_.refreshDJLists();
}

}  // namespace velvane::engine
