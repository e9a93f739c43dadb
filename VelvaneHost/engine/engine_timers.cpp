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
    const std::weak_ptr<ReactionIntake> intake = engine_.reactionIntake();
    auto summary = std::make_shared<const ReactionIntake::MainJob>([weak] {
        if (auto engine = weak.lock()) engine->publishReactionSummary();
    });
    reactionFlush_ = engine_.queues_.reactions.repeating(250ms, [intake, summary] {
        if (auto target = intake.lock()) target->flush(*summary);
    });
    crowd_ = main_.repeating(1s, onMain(&HostEngine::crowdTick));
}

void EngineTimers::checkDJAudio() {
    RUN_ON(main_);
    if (engine_.state().party.partyPhase != HostPartyPhase::live) return;
    if (engine_.djSeats().refreshLiveness(engine_.env_.hostClock.nowNs()).empty()) return;
    engine_.syncDJChannelStreaming();
    engine_.refreshDJLists();
    engine_.sendChannelInfoToDJs();
}

}  // namespace velvane::engine
