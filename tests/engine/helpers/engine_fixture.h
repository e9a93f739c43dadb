#pragma once
// A whole host engine for tests, headless: every queue on one VirtualTimeLoop (Timing::
// virtualTime) or on real threads (Timing::threads, for the thread-sanitizer tests), the
// party's listener on loopback, a DNS-SD backend the test plays (FakeDnsSd), defaults in a
// fresh file and the day log kept in memory.
//
//   EngineFixture f;
//   f.prepare();
//   f.startParty("Roof");                 // live, listening on 127.0.0.1
//   auto guest = f.guest();               // a scripted guest aimed at the party
//   guest->hello("Anna");
//   f.waitUntil([&] { return f.read([](auto& e) { return e.state().guests.guests.size(); }) == 1; });
//
// Engine calls go through onMain()/read(), which run on the engine's main queue.

#include "engine/helpers/temp_defaults.h"
#include "engine/host_engine.h"
#include "network/helpers/fake_dns_sd.h"
#include "network/helpers/loopback_socket.h"
#include "network/helpers/scripted_peer.h"
#include "network/socket_address.h"
#include "platform/thread_queue.h"
#include "platform/virtual_time_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velvane::engine::testing {

enum class Timing { virtualTime, threads };

// Queues of a VirtualTimeLoop.
class LoopQueueFactory final : public EngineQueueFactory {
public:
    explicit LoopQueueFactory(platform::VirtualTimeLoop& loop) : loop_(loop) {}
    platform::TaskQueue& makeQueue(std::string label, platform::QueuePriority priority) override {
        return loop_.makeQueue(std::move(label), priority);
    }

private:
    platform::VirtualTimeLoop& loop_;
};

class EngineFixture {
public:
    struct Options {
        Timing timing = Timing::virtualTime;
        bool publish = true;  // a FakeDnsSd the test confirms or refuses; false: none
        // Virtual time on this loop instead of one of the fixture's own (a test that drives it
        // together with paced threads: platform/helpers/virtual_time_driver.h). It must
        // outlive the fixture.
        platform::VirtualTimeLoop* loop = nullptr;
        std::string hostName = "studio";
        std::function<void(HostEngineEnvironment&)> adjust;  // last changes before the engine is built

        // Real threads for every queue, no DNS-SD: the thread-sanitizer tests.
        static Options realThreads() {
            Options options;
            options.timing = Timing::threads;
            options.publish = false;
            return options;
        }
    };

    EngineFixture() : EngineFixture(Options{}) {}
    explicit EngineFixture(Options options) : timing_(options.timing) {
        if (timing_ == Timing::virtualTime) {
            if (options.loop == nullptr) ownLoop_ = std::make_unique<platform::VirtualTimeLoop>();
            loop_ = options.loop != nullptr ? options.loop : ownLoop_.get();
            factory_ = std::make_unique<LoopQueueFactory>(*loop_);
            main_ = &loop_->makeQueue("main");
            hostClock_ = &loop_->clock();
            wallClock_ = &loop_->clock();
        } else {
            factory_ = std::make_unique<ThreadQueueFactory>();
            ownMain_ = std::make_unique<platform::ThreadQueue>("main", platform::QueuePriority::userInteractive);
            main_ = ownMain_.get();
            hostClock_ = &platform::systemHostClock();
            wallClock_ = &platform::systemWallClock();
        }
        defaults = freshDefaults();
        if (options.publish) dns = std::make_unique<network::testing::FakeDnsSd>(*main_);
        HostEngineEnvironment env(*main_, *factory_, *hostClock_, *wallClock_, *defaults, {}, options.hostName);
        env.dnsSd = dns.get();
        env.bindAddress = network::sockaddrFromHostPort("127.0.0.1", 0);
        env.allowIPv6 = false;
        env.dayLog = [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            logLines_.push_back(line);
        };
        if (options.adjust) options.adjust(env);
        main_->sync([&] { engine = HostEngine::create(std::move(env)); });
    }

    ~EngineFixture() {
        if (engine) main_->sync([&] { engine.reset(); });
        if (loop_) loop_->runDue();
        // The engine's queues end before the main queue: a job still on one may post to main.
        factory_.reset();
    }
    EngineFixture(const EngineFixture&) = delete;
    EngineFixture& operator=(const EngineFixture&) = delete;

    // Runs fn(engine) on the main queue and waits.
    template <class Fn>
    auto read(Fn fn) {
        using R = decltype(fn(*engine));
        if constexpr (std::is_void_v<R>) {
            main_->sync([&] { fn(*engine); });
        } else {
            std::optional<R> result;
            main_->sync([&] { result.emplace(fn(*engine)); });
            return std::move(*result);
        }
    }
    void onMain(const std::function<void(HostEngine&)>& fn) { read(fn); }
    [[nodiscard]] HostPublishedState state() {
        return read([](HostEngine& e) { return e.state(); });
    }

    void prepare() {
        onMain([](HostEngine& e) { e.prepare(); });
    }
    void startParty(const std::string& name = "Roof") {
        onMain([&](HostEngine& e) {
            e.setDraftPartyName(name);
            e.startParty();
        });
        runDue();
    }
    // The core's DNS-SD registration confirmed after its browse window.
    void confirmPublished() {
        ASSERT_TRUE(dns);
        ASSERT_TRUE(waitUntil([&] { return dns->lastRegistration() != nullptr; }));
        dns->confirm(dns->lastRegistration());
        runDue();
    }
    [[nodiscard]] std::uint16_t port() {
        return read([](HostEngine& e) { return e.network()->port(); });
    }

    // A scripted guest (or DJ) on loopback aimed at the party.
    [[nodiscard]] std::unique_ptr<network::testing::ScriptedPeer> guest(protocol::Uuid id = protocol::Uuid::random()) {
        auto peer = std::make_unique<network::testing::ScriptedPeer>("127.0.0.1", id);
        peer->target(port());
        return peer;
    }
    // What a waiting peer calls between polls: keeps the virtual loop running.
    [[nodiscard]] network::testing::Pump pump() {
        if (!loop_) return {};
        return [this] { runDue(); };
    }

    void runDue() {
        if (loop_) loop_->runDue();
    }
    // Virtual time only.
    void advance(std::chrono::nanoseconds by) { loop_->advance(by); }
    [[nodiscard]] platform::VirtualTimeLoop& loop() { return *loop_; }

    // Until pred holds, in real time at most `timeout`. On virtual time the clock moves in
    // steps of `step` while nothing is due and the host's socket holds nothing unread, so
    // coalescing delays (the core's 0.25 s guest snapshot) pass, while a datagram that a busy
    // machine's reader thread takes late is still handled before the timers that judge it.
    bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = network::testing::kHangBound,
                   std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            runDue();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (loop_) {
                if (!loop_->waitForDueTask(std::chrono::milliseconds(2)) && !unreadAtHost()) loop_->advance(step);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    // Whether datagrams wait unread at the host's port.
    [[nodiscard]] bool unreadAtHost() {
        const auto core = read([](HostEngine& e) { return e.network(); });
        const std::uint16_t own = core ? core->port() : 0;
        return own != 0 && network::testing::unreadDatagramBytes([own](std::uint16_t p) { return p == own; }) > 0;
    }

    [[nodiscard]] std::vector<std::string> logLines() const {
        std::lock_guard lock(logMutex_);
        return logLines_;
    }
    [[nodiscard]] std::size_t countLog(const std::string& prefix) const {
        std::lock_guard lock(logMutex_);
        std::size_t n = 0;
        for (const auto& line : logLines_) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    [[nodiscard]] platform::TaskQueue& mainQueue() { return *main_; }

    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<network::testing::FakeDnsSd> dns;
    std::shared_ptr<HostEngine> engine;

private:
    Timing timing_;
    std::unique_ptr<platform::VirtualTimeLoop> ownLoop_;
    platform::VirtualTimeLoop* loop_ = nullptr;
    std::unique_ptr<EngineQueueFactory> factory_;
    std::unique_ptr<platform::ThreadQueue> ownMain_;
    platform::TaskQueue* main_ = nullptr;
    const platform::HostClock* hostClock_ = nullptr;
    const platform::WallClock* wallClock_ = nullptr;
    mutable std::mutex logMutex_;
    std::vector<std::string> logLines_;
};

}  // namespace velvane::engine::testing
