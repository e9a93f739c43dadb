#pragma once
// The engine's five periodic timers, made once by prepare() and kept for the process:
//
//   timer           period  queue      body, by area (in this order)
//   prune           1.0 s   main       guests: stale guests (core); seats: stale DJs while live (5 s)
//   metrics         0.5 s   main       channels: send metrics; tools: the network status chip,
//                                      discovery
//   watchdog        0.5 s   main       channels: capture stall (> 2 s: one restart); seats: DJ
//                                      liveness while live
//   crowd           1.0 s   main       while live: guests: listener counts to guests, the
//                                      reaction summary; seats: channel info to DJs
//   reaction flush  0.25 s  reactions  the reaction hub's batch while reactions are on; then
//                                      guests: the summary (main)
//
// The work is the areas': each registers itself once, when it is made, and a tick runs the
// work of every area in the order they registered. Each timer holds the engine's lifetime (or
// the reactions' intake) weakly and does nothing once it is gone; each fires first one period
// after it is made, on the injected clock. Part of the host engine; owns the timer handles.
// The capture stall check is the channel sources' (capture_control.h).

#include "network/network_link.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvane::engine {

class EngineCore;
class ReactionIntake;

// The chip's quality and RSSI from a Wi-Fi reading: no interface or an RSSI of 0 gives ok
// without an RSSI; -60 dBm or stronger good; down to -72 ok; below weak.
struct LinkGrade {
    network::GuestSignalQuality quality = network::GuestSignalQuality::ok;
    std::optional<int> rssi;
    friend bool operator==(const LinkGrade&, const LinkGrade&) = default;
};
[[nodiscard]] LinkGrade gradeLink(std::optional<int> rssiDbm);
// None for an absent, blank or "Wi-Fi" name; else the name as reported.
[[nodiscard]] std::optional<std::string> shownNetworkName(const std::optional<std::string>& ssid);

inline constexpr const char* kCaptureStallAlert = "Capture stalled for more than 2 seconds \u2014 restarting\u2026";
inline constexpr const char* kCaptureRestartedAlert = "Capture restarted after a stall.";

class EngineTimers {
public:
    // What an area does on the timers (main queue). A tick an area does not override does
    // nothing.
    class Work {
    public:
        virtual ~Work() = default;
        virtual void pruneTick() {}
        virtual void metricsTick() {}
        virtual void watchdogTick() {}
        virtual void crowdTick() {}
        // The reaction flush ran: the summary is due.
        virtual void reactionsFlushed() {}
    };
    using Tick = void (Work::*)();

    EngineTimers(EngineCore& core, std::weak_ptr<ReactionIntake> intake);
    EngineTimers(const EngineTimers&) = delete;
    EngineTimers& operator=(const EngineTimers&) = delete;

    // Main queue, while the engine is made: `work` runs on every tick from now on, after the
    // areas that registered before it.
    void add(Work& work);
    // Main queue, once: makes the five timers.
    void start();
    [[nodiscard]] bool started() const {
        RUN_ON(main_);
        return prune_.active();
    }
    // Main queue: one tick's work of every area, now (the timers run it; a test may too).
    void run(Tick tick);

private:
    EngineCore& core_;
    const std::weak_ptr<ReactionIntake> intake_;
    platform::TaskQueue& main_;
    std::vector<Work*> work_ VELVANE_GUARDED_BY(main_);
    platform::TimerHandle prune_ VELVANE_GUARDED_BY(main_);
    platform::TimerHandle metrics_ VELVANE_GUARDED_BY(main_);
    platform::TimerHandle watchdog_ VELVANE_GUARDED_BY(main_);
    platform::TimerHandle crowd_ VELVANE_GUARDED_BY(main_);
    platform::TimerHandle reactionFlush_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::engine
