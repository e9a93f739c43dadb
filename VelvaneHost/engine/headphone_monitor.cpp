/*
 * Runs the player through which the host listens along, and measures how late its output sounds.
 * Starts, stops and measurements go from main to the sources queue, and outcomes come back to main
 * through a weak reference, where applyReading() publishes a measurement. prepare() has to come
 * first: until it has set a player, start(), stop() and resync() do nothing, while recalculate()
 * still records a delay of 0 ms.
 */
#include "engine/headphone_monitor.h"

#include "audio/core/output_device.h"
#include "audio/playback/host_monitor_player.h"
#include "engine/control_rules.h"
#include "engine/engine_core.h"
#include "engine/sync_tools_model.h"

namespace velvane::engine {
namespace {

constexpr const char* kDefaultRoute = "Default output";

// The player and the sound server it asks, kept together: the player must not outlive it.
struct MonitorDevice {
    std::shared_ptr<audio::SoundServerQuery> server;
    std::unique_ptr<audio::HostMonitorPlayer> player;  // destroyed first
};

// Runs on the sources queue. Without a player the delay is 0; without a server, a device or a
// non-empty name the route is the default text. A latency of 0.012 s reads as 12 ms.
ListenerDelayReading readDelay(const std::shared_ptr<audio::HostMonitorPlayer>& player,
                               const std::shared_ptr<audio::SoundServerQuery>& server) {
    ListenerDelayReading reading;
    reading.latencyMs = player ? player->outputLatencySeconds() * 1000.0 : 0.0;
    auto name = server ? audio::defaultOutputDeviceName(*server) : std::nullopt;
    reading.route = name && !name->empty() ? *name : kDefaultRoute;
    return reading;
}

}  // namespace

HeadphoneMonitor::HeadphoneMonitor(EngineCore& core, Host& host)
    : core_(core), host_(host), main_(core.mainQueue()), server_(core.environment().soundServer) {}

HeadphoneMonitor::~HeadphoneMonitor() = default;

void HeadphoneMonitor::prepare() {
    RUN_ON(main_);
    const auto& env = core_.environment();
    // An existing player is kept, so a repeated call builds nothing.
    if (!env.makeMonitorOutput || !server_ || player()) return;
    auto output = env.makeMonitorOutput();
    if (!output) return;
    auto& queue = env.queueFactory.makeQueue("com.corvant.velvane.host.monitor", platform::QueuePriority::userInteractive);
    auto& starter = env.queueFactory.makeQueue("com.corvant.velvane.host.monitor-start", platform::QueuePriority::utility);
    auto device = std::make_shared<MonitorDevice>();
    // The player is built on a plain reference to the server; this share keeps the server alive as
    // long as the device.
    device->server = server_;
    device->player = std::make_unique<audio::HostMonitorPlayer>(std::move(output), queue, *server_, &starter);
    auto& player = *device->player;
    player.onOutputDeviceChanged = [weak = core_.weakTo(*this), &main = main_] {
        main.post([weak] {
            if (auto self = weak.lock()) self->host_.recalculateHeadphoneDelay();
        });
    };
    player.diagnosticWriter = [shared = std::weak_ptr<EngineShared>(core_.sharedOwner())](std::string_view line) {
        if (auto part = shared.lock()) part->dayLog("monitor " + std::string(line));
    };
    // Published last, with the callbacks already set, so another queue cannot pick up a
    // half-prepared player.
    platform::MutexLock lock(mutex_);
    // An aliasing pointer: callers see the player, but the count is that of the MonitorDevice, so
    // player and server go together when the last holder lets go.
    player_ = std::shared_ptr<audio::HostMonitorPlayer>(device, device->player.get());
}

std::shared_ptr<audio::HostMonitorPlayer> HeadphoneMonitor::player() const {
    // The copy made under the lock keeps the player alive for the caller after the lock is
    // released.
    platform::MutexLock lock(mutex_);
    return player_;
}

void HeadphoneMonitor::start() {
    RUN_ON(main_);
    auto monitor = player();
    if (!monitor) return;
    const auto& party = core_.state().party;
    // The last measurement is copied into the job here, because the published state is read on
    // main and the job runs elsewhere.
    core_.queues().sources.post([monitor, server = server_, weak = core_.weakTo(*this), &main = main_,
                                   measuredAt = party.listenerDelayMeasuredAt, recorded = party.listenerDelayMs] {
        if (auto status = monitor->start(); !status) {
            main.post([weak, text = "Monitor: " + status.error().description] {
                if (auto self = weak.lock()) {
                    self->core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = text; });
                }
            });
            return;
        }
        if (!listenerDelayNeedsMeasuring(measuredAt, recorded, monitor->outputLatencySeconds())) return;
        main.post([weak, reading = readDelay(monitor, server)] {
            if (auto self = weak.lock()) self->applyReading(reading);
        });
    });
}

void HeadphoneMonitor::stop() {
    RUN_ON(main_);
    if (auto monitor = player()) core_.queues().sources.post([monitor] { monitor->stop(); });
}

void HeadphoneMonitor::resync() {
    RUN_ON(main_);
    if (auto monitor = player()) monitor->resync();
}

void HeadphoneMonitor::recalculate() {
    RUN_ON(main_);
    core_.queues().sources.post(
        [monitor = player(), server = server_, weak = core_.weakTo(*this), &main = main_] {
            // The player may be null here; the reading is still taken and posted.
            const auto reading = readDelay(monitor, server);
            if (monitor) monitor->resync();
            main.post([weak, reading] {
                auto self = weak.lock();
                if (!self) return;
                self->applyReading(reading);
                self->core_.appendConnectionLog(network::ConnectionLogStage::retry,
                                                "headphone delay route=" + reading.route +
                                                    " latency_ms=" + fixedOneDecimal(reading.latencyMs));
            });
        });
}

void HeadphoneMonitor::applyReading(const ListenerDelayReading& reading) {
    RUN_ON(main_);
    const auto now = core_.environment().wallClock.now();
    // One edit for all three, so that the route and the time belong to the delay beside them.
    core_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.listenerDelayMs = reading.latencyMs;
        s.party.listenerDelayRoute = reading.route;
        s.party.listenerDelayMeasuredAt = now;
    });
}

}  // namespace velvane::engine
