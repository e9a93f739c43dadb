// The controls on real threads, for the thread-sanitizer pass: the monitor is toggled, soloed
// and re-measured, and the click started and stopped, while a stand-in for the send path reads
// the monitor's player and pushes frames to it on the player's own queue.
#include "audio/playback/host_monitor_player.h"
#include "engine/helpers/controls_fakes.h"
#include "engine/helpers/engine_test_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::ControlDevices;
using testing::controlsOptions;
using testing::EngineFixture;

TEST(ControlsThreads, MonitorAndClickControlsRaceTheSendPath) {
    ControlDevices devices;
    auto options = controlsOptions(devices);
    options.timing = testing::Timing::threads;
    options.publish = false;
    EngineFixture f(options);
    f.prepare();
    std::atomic<bool> stop{false};
    std::thread sendPath([&, engine = f.engine.get()] {
        const auto silence = std::make_shared<const std::vector<std::uint8_t>>(3840, 0);
        std::uint32_t sequence = 0;
        while (!stop.load()) {
            if (auto player = engine->monitor().monitorPlayer()) {
                player->queue().post([weak = std::weak_ptr<audio::HostMonitorPlayer>(player), silence, s = ++sequence] {
                    if (auto p = weak.lock()) p->push(*silence, platform::systemHostClock().nowNs() + 750'000'000, 0, s);
                });
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int step = 0; step < 30; ++step) {
        const auto channel = protocol::kAllChannels[step % 3];
        f.onMain([&](HostEngine& e) {
            e.monitor().toggleMonitor(channel);
            if (step % 4 == 0) e.monitor().toggleMonitorSolo(channel);
            if (step % 5 == 0) e.monitor().toggleMonitorMute(channel);
            if (step % 6 == 0) e.monitor().recalculateHeadphoneDelay();
            if (step % 7 == 0) e.tools().startClick();
            if (step % 7 == 3) e.tools().stopClick();
            e.tools().resyncMyself();
        });
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(f.waitUntil([&] { return f.state().party.listenerDelayMeasuredAt.has_value(); }));
    stop = true;
    sendPath.join();
    f.onMain([](HostEngine& e) { EngineTestAccess::stopMonitorPlayer(e); });
    // The device jobs report to the main queue, which the fixture takes down first: let them end.
    f.engine->queues().sources.sync([] {});
    EXPECT_FALSE(f.state().status.lastError);
}

}  // namespace
}  // namespace velvane::engine
