#include "engine/engine_timers.h"

#include "engine/engine_core.h"
#include "engine/reaction_intake.h"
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

EngineTimers::EngineTimers(EngineCore& core, Ticks& ticks, std::weak_ptr<ReactionIntake> intake)
    : core_(core), ticks_(ticks), intake_(std::move(intake)), main_(core.mainQueue()) {}

void EngineTimers::start() {
    RUN_ON(main_);
    const auto weak = core_.weakTo(ticks_);
    auto onMain = [weak](void (Ticks::*tick)()) {
        return [weak, tick] {
            if (auto ticks = weak.lock()) ((*ticks).*tick)();
        };
    };
    prune_ = main_.repeating(1s, onMain(&Ticks::pruneTick));
    metrics_ = main_.repeating(500ms, onMain(&Ticks::metricsTick));
    watchdog_ = main_.repeating(500ms, onMain(&Ticks::watchdogTick));
    auto summary = std::make_shared<const ReactionIntake::MainJob>(onMain(&Ticks::publishReactionSummary));
    reactionFlush_ = core_.queues().reactions.repeating(250ms, [intake = intake_, summary] {
        if (auto target = intake.lock()) target->flush(*summary);
    });
    crowd_ = main_.repeating(1s, onMain(&Ticks::crowdTick));
}

void EngineTimers::checkDJAudio() {
    RUN_ON(main_);
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    if (!ticks_.refreshDJLiveness(core_.environment().hostClock.nowNs())) return;
    ticks_.syncDJChannelStreaming();
    ticks_.refreshDJLists();
    ticks_.sendChannelInfoToDJs();
}

}  // namespace velvane::engine
