#pragma once
// The engine's five periodic timers, made once by prepare() and kept for the process:
//
//   timer           period  queue      body
//   prune           1.0 s   main       stale guests (core), stale DJs while live (5 s)
//   metrics         0.5 s   main       send metrics, the network status chip
//   watchdog        0.5 s   main       capture stall (> 2 s: one restart), DJ liveness
//   crowd           1.0 s   main       listener counts to guests, channel info to DJs, while live
//   reaction flush  0.25 s  reactions  the reaction hub's batch while reactions are on
//
// Each holds the engine (or its shared part) weakly and does nothing once it is gone; each
// fires first one period after it is made, on the injected clock. Part of the host engine; owns
// the timer handles. The capture stall check is the channel sources' (capture_control.h).

#include "network/network_link.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"

#include <memory>
#include <optional>
#include <string>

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
    // The periodic work itself (main queue).
    class Ticks {
    public:
        virtual ~Ticks() = default;
        virtual void pruneTick() = 0;
        virtual void metricsTick() = 0;
        virtual void watchdogTick() = 0;
        virtual void crowdTick() = 0;
        virtual void publishReactionSummary() = 0;
        // The seats' live flags brought in line with the DJs' audio at host time nowNs; true
        // when a channel's changed.
        [[nodiscard]] virtual bool refreshDJLiveness(std::uint64_t nowNs) = 0;
        // After a DJ's audio went quiet or came back.
        virtual void syncDJChannelStreaming() = 0;
        virtual void refreshDJLists() = 0;
        virtual void sendChannelInfoToDJs() = 0;
    };

    EngineTimers(EngineCore& core, Ticks& ticks, std::weak_ptr<ReactionIntake> intake);
    EngineTimers(const EngineTimers&) = delete;
    EngineTimers& operator=(const EngineTimers&) = delete;

    // Main queue, once: makes the five timers.
    void start();
    [[nodiscard]] bool started() const {
        RUN_ON(main_);
        return prune_.active();
    }

    void checkDJAudio();

private:
    EngineCore& core_;
    Ticks& ticks_;
    const std::weak_ptr<ReactionIntake> intake_;
    platform::TaskQueue& main_;
    platform::TimerHandle prune_ VELVANE_GUARDED_BY(main_);
    platform::TimerHandle metrics_ VELVANE_GUARDED_BY(main_);
    platform::TimerHandle watchdog_ VELVANE_GUARDED_BY(main_);
    platform::TimerHandle crowd_ VELVANE_GUARDED_BY(main_);
    platform::TimerHandle reactionFlush_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::engine
