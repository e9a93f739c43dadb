#pragma once
// One network core on loopback for tests, with its callbacks recorded.
//
//   Timing::threads      real serial queues and the real clocks, as in production;
//   Timing::virtualTime  the network and send queues of a VirtualTimeLoop driven by the test
//                        thread: the clock moves only when the test advances it, and the
//                        listener's reader thread posts into the loop.
//
// Waits are bounded ("until this holds, or give up after a few seconds"); nothing asserts on
// timing.

#include "network/audio_fanout.h"
#include "network/host_network_core.h"
#include "network/helpers/core_probe.h"
#include "platform/clock.h"
#include "platform/thread_queue.h"
#include "platform/virtual_time_loop.h"
#include "network/helpers/scripted_peer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velvane::network::testing {

enum class Timing { threads, virtualTime };

class CoreHarness {
public:
    // `audioQueue` (virtual time only): the core is given an audio queue of the loop, as the
    // engine gives it its own: sendAudio must then run there, and a period that finds the
    // fan-out idle is sent from it at once (audioQueue()).
    // `transmitter`: the fan-out's way into the kernel in place of the sockets' own.
    explicit CoreHarness(Timing timing, std::string host = "127.0.0.1", bool audioQueue = false,
                         std::shared_ptr<DatagramTransmitter> transmitter = nullptr)
        : timing_(timing), host_(std::move(host)) {
        if (timing_ == Timing::virtualTime) {
            loop_ = std::make_unique<platform::VirtualTimeLoop>();
            netQueue_ = &loop_->makeQueue("com.corvant.velvane.host.udp");
            sendQueue_ = &loop_->makeQueue("com.corvant.velvane.host.send");
            if (audioQueue) audioQueue_ = &loop_->makeQueue("com.corvant.velvane.host.audio");
            hostClock_ = &loop_->clock();
            wallClock_ = &loop_->clock();
        } else {
            ownNet_ = std::make_unique<platform::ThreadQueue>("com.corvant.velvane.host.udp",
                                                              platform::QueuePriority::userInitiated);
            ownSend_ = std::make_unique<platform::ThreadQueue>("com.corvant.velvane.host.send",
                                                               platform::QueuePriority::userInitiated);
            netQueue_ = ownNet_.get();
            sendQueue_ = ownSend_.get();
            hostClock_ = &platform::systemHostClock();
            wallClock_ = &platform::systemWallClock();
        }
        HostNetworkEnvironment environment{*netQueue_, *sendQueue_, *hostClock_, *wallClock_};
        environment.audioQueue = audioQueue_;
        environment.fanoutTransmitter = std::move(transmitter);
        core = HostNetworkCore::create(environment);
        installCallbacks({});
    }

    ~CoreHarness() {
        if (core && core->isRunning()) core->stop();
        core.reset();
        ownNet_.reset();
        ownSend_.reset();
    }

    // Installs `extra` with the harness's recorders chained in front of onLog, onGuestsChanged
    // and onListen.
    void installCallbacks(HostNetworkCallbacks extra) {
        auto userLog = extra.onLog;
        extra.onLog = [this, userLog](const std::string& line) {
            {
                std::lock_guard lock(mutex_);
                logs_.push_back(line);
            }
            if (userLog) userLog(line);
        };
        auto userGuests = extra.onGuestsChanged;
        extra.onGuestsChanged = [this, userGuests](const std::vector<HostGuestRecord>& guests) {
            {
                std::lock_guard lock(mutex_);
                guestDeliveries_.push_back({hostClock_->nowNs(), guests});
            }
            if (userGuests) userGuests(guests);
        };
        auto userListen = extra.onListen;
        extra.onListen = [this, userListen](std::uint16_t port) {
            {
                std::lock_guard lock(mutex_);
                listenedPorts_.push_back(port);
            }
            if (userListen) userListen(port);
        };
        core->setCallbacks(std::move(extra));
    }

    [[nodiscard]] platform::BasicStatus<UDPSocketError> start(HostNetworkStartOptions options = {}) {
        options.publish = false;
        if (!options.bindAddress) options.bindAddress = sockaddrFromHostPort(host_, 0);
        auto status = core->start(options);
        if (status.ok()) port_ = core->port();
        runPending();
        return status;
    }

    [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
    [[nodiscard]] const std::string& host() const noexcept { return host_; }

    // A peer on the same loopback address, aimed at the core.
    [[nodiscard]] std::unique_ptr<ScriptedPeer> peer(protocol::Uuid id = protocol::Uuid::random()) const {
        auto p = std::make_unique<ScriptedPeer>(host_, id);
        p->target(port_);
        return p;
    }

    // What a waiting peer calls between polls: keeps a virtual loop running.
    [[nodiscard]] Pump pump() {
        if (timing_ != Timing::virtualTime) return {};
        return [this] { runPending(); };
    }

    // Runs whatever is due now on a virtual loop (tasks posted by the reader included).
    void runPending() {
        if (loop_) loop_->runDue();
    }

    // Waits, in real time, until pred holds (running a virtual loop meanwhile).
    bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kHangBound) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            runPending();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (loop_) {
                (void)loop_->waitForDueTask(std::chrono::milliseconds(2));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    // Runs fn on the network queue and waits for it.
    void onNet(const std::function<void()>& fn) { netQueue_->sync(fn); }

    // The core's insides; every call waits for the network queue.
    [[nodiscard]] HostNetworkCoreProbe probe() const { return HostNetworkCoreProbe(*core); }
    [[nodiscard]] HostNetworkCoreProbe::TableSizes sizes() const { return probe().tableSizes(); }
    [[nodiscard]] std::optional<HostGuestRecord> guest(const protocol::Uuid& id) const {
        return probe().guestRecord(id);
    }
    bool waitForGuest(const protocol::Uuid& id) {
        return waitUntil([&] { return guest(id).has_value(); });
    }

    [[nodiscard]] std::vector<std::string> logs() const {
        std::lock_guard lock(mutex_);
        return logs_;
    }
    [[nodiscard]] std::size_t countLogs(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(logs_.begin(), logs_.end(), [&](const std::string& line) {
            return line.rfind(prefix, 0) == 0;
        }));
    }
    bool waitForLog(const std::string& prefix) {
        return waitUntil([&] { return countLogs(prefix) > 0; });
    }

    struct GuestDelivery {
        platform::HostNanos atNs = 0;
        std::vector<HostGuestRecord> guests;
    };
    [[nodiscard]] std::vector<GuestDelivery> guestDeliveries() const {
        std::lock_guard lock(mutex_);
        return guestDeliveries_;
    }
    [[nodiscard]] std::vector<std::uint16_t> listenedPorts() const {
        std::lock_guard lock(mutex_);
        return listenedPorts_;
    }

    [[nodiscard]] platform::VirtualTimeLoop& loop() { return *loop_; }
    [[nodiscard]] platform::TaskQueue& netQueue() { return *netQueue_; }
    [[nodiscard]] platform::TaskQueue& sendQueue() { return *sendQueue_; }
    // Only when made with one.
    [[nodiscard]] platform::TaskQueue& audioQueue() { return *audioQueue_; }

    std::shared_ptr<HostNetworkCore> core;

private:
    Timing timing_;
    std::string host_;
    std::unique_ptr<platform::VirtualTimeLoop> loop_;
    std::unique_ptr<platform::ThreadQueue> ownNet_;
    std::unique_ptr<platform::ThreadQueue> ownSend_;
    platform::TaskQueue* netQueue_ = nullptr;
    platform::TaskQueue* sendQueue_ = nullptr;
    platform::TaskQueue* audioQueue_ = nullptr;
    const platform::HostClock* hostClock_ = nullptr;
    const platform::WallClock* wallClock_ = nullptr;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::vector<std::string> logs_;
    std::vector<GuestDelivery> guestDeliveries_;
    std::vector<std::uint16_t> listenedPorts_;
};

}  // namespace velvane::network::testing
