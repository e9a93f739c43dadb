/*
 * Drives the engine's periodic work and grades the Wi-Fi reading. start() makes repeating timers
 * whose closures hold only weak pointers; on each tick the main-queue ones call run(), which
 * invokes one member function on every registered Work. The reaction timer instead flushes the
 * intake on the reactions queue, handing it a job that leads back to run().
 */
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
    // Both limits are inclusive: -60 is good, -61 and -72 are ok, -73 is weak.
    if (*rssiDbm >= -60) return {network::GuestSignalQuality::good, rssiDbm};
    if (*rssiDbm >= -72) return {network::GuestSignalQuality::ok, rssiDbm};
    return {network::GuestSignalQuality::weak, rssiDbm};
}

std::optional<std::string> shownNetworkName(const std::optional<std::string>& ssid) {
    if (!ssid) return std::nullopt;
    const auto trimmed = protocol::trimmedWhitespaceAndNewlines(*ssid);
    if (trimmed.empty() || trimmed == "Wi-Fi") return std::nullopt;
    // Trimming serves the test alone; a name with outer spaces is returned with them.
    return ssid;
}

EngineTimers::EngineTimers(EngineCore& core, std::weak_ptr<ReactionIntake> intake)
    : core_(core), intake_(std::move(intake)), main_(core.mainQueue()) {}

void EngineTimers::add(Work& work) {
    RUN_ON(main_);
    // The pointer is not owned, so the registered object must outlive the ticks.
    work_.push_back(&work);
}

void EngineTimers::run(Tick tick) {
    RUN_ON(main_);
    for (Work* work : work_) (work->*tick)();
}

void EngineTimers::start() {
    RUN_ON(main_);
    // weakTo() locks the engine's lifetime now, so setLifetime() has to come before start().
    // Otherwise this pointer is expired from the outset and the ticks do nothing.
    const auto weak = core_.weakTo(*this);
    auto onMain = [weak](Tick tick) {
        return [weak, tick] {
            if (auto timers = weak.lock()) timers->run(tick);
        };
    };
    prune_ = main_.repeating(1s, onMain(&Work::pruneTick));
    metrics_ = main_.repeating(500ms, onMain(&Work::metricsTick));
    watchdog_ = main_.repeating(500ms, onMain(&Work::watchdogTick));
    // run() must be on the main queue, so the intake has to run this job there, not inside the
    // flush.
    auto summary = std::make_shared<const ReactionIntake::MainJob>(onMain(&Work::reactionsFlushed));
    reactionFlush_ = core_.queues().reactions.repeating(250ms, [intake = intake_, summary] {
        if (auto target = intake.lock()) target->flush(*summary);
    });
    crowd_ = main_.repeating(1s, onMain(&Work::crowdTick));
}

}  // namespace velvane::engine
