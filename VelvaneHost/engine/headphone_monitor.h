#pragma once
// The engine's side of the headphone monitor player: building it at preparation, starting,
// stopping and resynchronising it, and measuring the listener delay (the output's latency and
// the device it was measured on). Part of the host engine; owns the player.
//
// Queues: the operations are called on main and never block it. Starting and stopping the
// player and asking the sound server for the output device can each take seconds, so they run
// on the engine's sources queue, in call order, and post their outcome back to main through a
// weak engine reference. The player's own work runs on its queue "…host.monitor" (from the
// engine's queue factory), the device changes it reports arrive there and hop to main.
// player() may be read on any queue (the send path pushes frames to it); it is set once, at
// preparation, under the part's lock.

#include "audio/core/sound_server.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"

#include <memory>
#include <optional>
#include <string>

namespace velvane::audio {
class HostMonitorPlayer;
}

namespace velvane::engine {

class EngineCore;

// One measurement of the listener delay.
struct ListenerDelayReading {
    double latencyMs = 0;
    std::string route;  // the output device's name, "Default output" when there is none
    friend bool operator==(const ListenerDelayReading&, const ListenerDelayReading&) = default;
};

class HeadphoneMonitor {
public:
    // What the monitor needs of the engine (main queue).
    class Host {
    public:
        virtual ~Host() = default;
        // The output device changed: the monitor restarts and the listener delay is measured.
        virtual void recalculateHeadphoneDelay() = 0;
    };

    HeadphoneMonitor(EngineCore& core, Host& host);
    ~HeadphoneMonitor();
    HeadphoneMonitor(const HeadphoneMonitor&) = delete;
    HeadphoneMonitor& operator=(const HeadphoneMonitor&) = delete;

    // Main, once: builds the player when the environment has a monitor output and a sound
    // server; a device change re-measures the listener delay, the player's diagnostics go to
    // the day log as "monitor …".
    void prepare();
    [[nodiscard]] std::shared_ptr<audio::HostMonitorPlayer> player() const;

    // Main. Starts the player; "Monitor: …" in lastError on failure, else a listener-delay
    // measurement when one is due (listenerDelayNeedsMeasuring).
    void start();
    void stop();
    // Main: empties the player's buffer (on its own queue).
    void resync();
    // Main: measures now (monitor on or off), resyncs the player and logs the reading.
    void recalculate();

private:
    void applyReading(const ListenerDelayReading& reading);

    EngineCore& core_;
    Host& host_;
    platform::TaskQueue& main_;
    const std::shared_ptr<audio::SoundServerQuery> server_;
    mutable platform::Mutex mutex_;
    std::shared_ptr<audio::HostMonitorPlayer> player_ VELVANE_GUARDED_BY(mutex_);
};

}  // namespace velvane::engine
