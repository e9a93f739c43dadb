/*
 * Supplies the production environment: the worker queues and the hooks that reach real devices.
 * EngineQueues::make asks the factory for one labelled queue per job, and ThreadQueueFactory
 * answers with wrappers it owns, whose threads start at the first post, timer or sync. system()
 * fills in clocks, defaults and names at once, but wraps the network queries, the outputs, the
 * audio tap and the access probe in callbacks that run when the engine calls them.
 */
#include "engine/engine_environment.h"

#include "audio/pulse/pulse_audio_output.h"
#include "audio/pulse/pulse_sound_server.h"
#include "audio/pulse/pulse_sound_server.h"
#include "audio/pulse/pulse_system_audio_tap.h"
#include "network/link_kind.h"
#include "network/network_link.h"
#include "platform/host_name.h"

#include <atomic>
#include <mutex>

namespace velvane::engine {

namespace {

// A ThreadQueue made on first use.
class LazyThreadQueue final : public platform::TaskQueue {
public:
    LazyThreadQueue(std::string label, platform::QueuePriority priority)
        : label_(std::move(label)), priority_(priority) {}

    const std::string& label() const noexcept override { return label_; }
    void post(platform::Task task) override { queue().post(std::move(task)); }
    void postAfter(std::chrono::nanoseconds delay, platform::Task task) override {
        queue().postAfter(delay, std::move(task));
    }
    void sync(platform::Task task) override { queue().sync(std::move(task)); }
    // Reads made_ instead of calling queue(), so that asking does not start the thread. Before
    // first use the answer is false, which is right: no code can be running on a thread that does
    // not exist yet.
    bool isCurrent() const noexcept override {
        const auto* made = made_.load(std::memory_order_acquire);
        return made && made->isCurrent();
    }
    platform::TimerHandle repeating(std::chrono::nanoseconds period, platform::Task task) override {
        return queue().repeating(period, std::move(task));
    }

private:
    platform::ThreadQueue& queue() {
        // First use may come from several threads at once; call_once lets one of them build the
        // queue while the others wait, and afterwards costs little. The release store pairs with
        // the acquire load in isCurrent(), so a reader that sees the pointer also sees a fully
        // built queue.
        std::call_once(once_, [this] {
            queue_ = std::make_unique<platform::ThreadQueue>(label_, priority_);
            made_.store(queue_.get(), std::memory_order_release);
        });
        return *queue_;
    }

    const std::string label_;
    const platform::QueuePriority priority_;
    std::once_flag once_;
    std::unique_ptr<platform::ThreadQueue> queue_;
    // A second, atomic view of queue_ for isCurrent(), which runs outside call_once and so could
    // not read the unique_ptr without a data race.
    std::atomic<const platform::ThreadQueue*> made_{nullptr};
};

}  // namespace

platform::TaskQueue& ThreadQueueFactory::makeQueue(std::string label, platform::QueuePriority priority) {
    // The vector may move its elements as it grows, but each queue sits in its own allocation, so
    // references handed out earlier stay valid until the factory is destroyed.
    queues_.push_back(std::make_unique<LazyThreadQueue>(std::move(label), priority));
    return *queues_.back();
}

EngineQueues EngineQueues::make(EngineQueueFactory& factory) {
    using platform::QueuePriority;
    auto& audio = factory.makeQueue("com.corvant.velvane.host.audio", QueuePriority::userInteractive);
    auto& sources = factory.makeQueue("com.corvant.velvane.host.sources", QueuePriority::userInitiated);
    auto& queueControl = factory.makeQueue("com.corvant.velvane.host.queue", QueuePriority::userInitiated);
    auto& reactions = factory.makeQueue("com.corvant.velvane.host.reactions", QueuePriority::utility);
    auto& network = factory.makeQueue("com.corvant.velvane.host.udp", QueuePriority::userInitiated);
    auto& send = factory.makeQueue("com.corvant.velvane.host.send", QueuePriority::userInteractive);
    // Values are matched to members by position, in the struct's declaration order, where
    // reactions comes before queueControl. All six have the same type, so a swapped pair would
    // compile and quietly send work to the wrong queue.
    return EngineQueues{audio, sources, reactions, queueControl, network, send};
}

HostEngineEnvironment HostEngineEnvironment::system(platform::TaskQueue& mainQueue, EngineQueueFactory& factory) {
    HostEngineEnvironment environment(mainQueue, factory, platform::systemHostClock(), platform::systemWallClock(),
                                      platform::UserDefaults::standard(), currentProcessEnvironment(),
                                      platform::computerName());
    environment.wifiStatus = [] { return audio::currentWiFiStatus(); };
    environment.localIPv4 = [] { return network::preferredLocalIPv4(); };
    // The interface list is fetched on each call, so an address is judged against the interfaces
    // reported then, not those at startup.
    environment.linkKind = [](const std::optional<std::string>& address) {
        return network::linkKindOfAddress(address, network::localIPv4Interfaces());
    };
    environment.makeClickOutput = [] { return audio::makePulseAudioOutput(audio::clickOutputOptions()); };
    environment.makeMonitorOutput = [] { return audio::makePulseAudioOutput(audio::monitorOutputOptions()); };
    // Unlike the outputs around it, this query object is made right here and shared by its users.
    environment.soundServer = audio::makePulseSoundServerQuery();
    environment.makeSystemAudioTap = [] { return audio::makePulseSystemAudioTap(); };
    environment.probeRecordingAccess = [] { return audio::probeScreenCaptureAccess(audio::systemSoundServer()); };
    return environment;
}

}  // namespace velvane::engine
