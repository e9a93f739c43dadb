// The core's life as the engine drives it: what stop does with the work queued ahead of it, a
// listener whose reader dies, a start that fails and is tried again, a reader that never says it
// listens, a spent core, and the re-publication the sync tools ask for.
#include "network/helpers/core_harness.h"
#include "network/helpers/fake_dns_sd.h"
#include "network/helpers/loopback_socket.h"
#include "network/udp_listener.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <thread>

namespace velvane::network {
namespace {

using namespace std::chrono_literals;
using protocol::Uuid;
using protocol::VelvaneMessage;
using M = protocol::VelvaneMessage;
using testing::CoreHarness;
using testing::FakeDnsSd;
using testing::ScriptedPeer;
using testing::Timing;

// The descriptor of this process's UDP socket bound to port, or -1.
int udpDescriptorOn(std::uint16_t port) {
    int found = -1;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (auto* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::atoi(entry->d_name);
            int type = 0;
            socklen_t typeLength = sizeof(type);
            if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM) continue;
            sockaddr_storage bound{};
            socklen_t length = sizeof(bound);
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0 && sockaddrPort(bound) == port) {
                found = fd;
            }
        }
        closedir(dir);
    }
    return found;
}

// --- Stop ---

// The engine queues the DJs' partyEnded decisions and its last broadcasts ahead of the core's
// stop. They must leave from the listening port even when the network queue is still busy
// when stop is called: here a task holds the queue until stop has been called, then until the
// listening port is free again or 1 s has passed (a correct stop keeps the port until the
// queue is through, so the task ends by the second; a stop that closed the port first would
// free it at once).
TEST(CoreLifecycle, MessagesQueuedBeforeStopLeaveFromTheListeningPortWhileTheQueueIsBusy) {
    CoreHarness h(Timing::threads);
    ASSERT_TRUE(h.start().ok());
    auto guest = h.peer();
    guest->hello();
    ASSERT_TRUE(guest->receiveKind<M::HelloAck>());
    auto booth = h.peer();
    booth->djHello();
    ASSERT_TRUE(booth->receiveKind<M::DJHelloAck>());

    const std::uint16_t port = h.port();
    std::atomic<bool> stopping{false};
    h.netQueue().post([port, &stopping] {
        auto giveUp = std::chrono::steady_clock::now() + testing::kHangBound;
        while (!stopping.load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        giveUp = std::chrono::steady_clock::now() + 1s;
        while (!testing::loopbackPortIsFree(port) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
    });
    const M::DJDecision ended{booth->id(), 3, 255, 2, protocol::defaultStreamConfig()};
    h.core->sendToGuest(ended, booth->id());
    h.core->broadcast(M::Stop{9}, 3);
    stopping.store(true);
    h.core->stop();

    std::uint16_t from = 0;
    auto decision = booth->receiveRaw(testing::kHangBound, {}, &from);
    ASSERT_TRUE(decision);
    EXPECT_EQ(*decision, VelvaneMessage(ended).encode().value());
    EXPECT_EQ(from, port);
    for (const auto* peer : {guest.get(), booth.get()}) {
        auto stop = peer->receiveRaw(testing::kHangBound, {}, &from);
        ASSERT_TRUE(stop);
        EXPECT_EQ(*stop, VelvaneMessage(M::Stop{9}).encode().value());
        EXPECT_EQ(from, port);
    }
    EXPECT_EQ(h.countLogs("nw send failed"), 0u);
    EXPECT_TRUE(testing::loopbackPortIsFree(port));
}

// --- A reader that dies ---

TEST(CoreLifecycle, AListenerWhoseReaderDiesIsReportedAndLogged) {
    CoreHarness h(Timing::threads);
    std::mutex mutex;
    std::vector<platform::Error> errors;
    HostNetworkCallbacks callbacks;
    callbacks.onError = [&](const platform::Error& error) {
        std::lock_guard lock(mutex);
        errors.push_back(error);
    };
    h.installCallbacks(std::move(callbacks));
    ASSERT_TRUE(h.start().ok());

    // The listening descriptor stops being a socket under the reader, as when the system
    // takes it away; a datagram wakes the reader.
    const int listening = udpDescriptorOn(h.port());
    ASSERT_GE(listening, 0);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(::dup2(devNull, listening), 0);
    ::close(devNull);
    h.peer()->syncRequest(1);

    ASSERT_TRUE(h.waitUntil([&] {
        std::lock_guard lock(mutex);
        return !errors.empty();
    }));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, ENOTSOCK);
        EXPECT_NE(errors[0].message.find("stopped receiving"), std::string::npos) << errors[0].message;
    }
    EXPECT_EQ(h.countLogs("udp listener failed error="), 1u);
    h.core->stop();
}

// --- Start again ---

TEST(CoreLifecycle, AFailedStartCanBeTriedAgainAndAStoppedCoreSaysItIsSpent) {
    CoreHarness h(Timing::threads);
    const int blocker = testing::exclusiveLoopbackSocket(0);
    ASSERT_GE(blocker, 0);
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&bound), &length);
    HostNetworkStartOptions options;
    options.port = sockaddrPort(bound);
    auto refused = h.start(options);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, UDPSocketErrorKind::bindFailed);
    EXPECT_FALSE(h.core->isRunning());
    ::close(blocker);

    ASSERT_TRUE(h.start(options).ok());
    EXPECT_EQ(h.core->port(), options.port);
    auto guest = h.peer();
    guest->hello();
    EXPECT_TRUE(guest->receiveKind<M::HelloAck>());
    h.core->stop();

    auto spent = h.start(options);
    ASSERT_FALSE(spent.ok());
    EXPECT_EQ(spent.error().kind, UDPSocketErrorKind::alreadyUsed);
    EXPECT_EQ(spent.error().description(),
              "This party's network was already started once; a new party needs a new one");
    EXPECT_FALSE(h.core->isRunning());
}

// --- A reader that never says it listens ---

// Start gives the listener's reader 2 s to say it listens. Here the reader is held back and the
// wait passes on the test's clock: start fails with code 60 after exactly 2 s, reports no port
// and leaves nothing open; once the reader comes up, the same core starts on the same port.
TEST(CoreLifecycle, AReaderThatNeverListensFailsTheStartWithCode60After2s) {
    platform::VirtualTimeLoop loop;
    auto& net = loop.makeQueue("com.corvant.velvane.host.udp");
    auto& send = loop.makeQueue("com.corvant.velvane.host.send");
    std::vector<std::chrono::nanoseconds> waits;
    ListenerStartHooks hooks;
    hooks.holdReader = [](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });  // until the listener stops
    };
    hooks.passWait = [&](std::chrono::nanoseconds wait) {
        waits.push_back(wait);
        loop.clock().advance(wait);
    };
    HostNetworkEnvironment environment{net, send, loop.clock(), loop.clock()};
    environment.listenerStartHooks = &hooks;
    auto core = HostNetworkCore::create(environment);
    std::vector<std::uint16_t> listened;
    std::vector<std::string> logs;
    HostNetworkCallbacks callbacks;
    callbacks.onListen = [&](std::uint16_t port) { listened.push_back(port); };
    callbacks.onLog = [&](const std::string& line) { logs.push_back(line); };
    core->setCallbacks(std::move(callbacks));

    // A free loopback port, so that whether it stays held can be seen.
    const int probe = testing::exclusiveLoopbackSocket(0);
    ASSERT_GE(probe, 0);
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    ::close(probe);
    HostNetworkStartOptions options;
    options.publish = false;
    options.bindAddress = sockaddrFromHostPort("127.0.0.1", 0);
    options.port = sockaddrPort(bound);

    const platform::HostNanos before = loop.clock().nowNs();
    auto failed = core->start(options);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, UDPSocketErrorKind::bindFailed);
    EXPECT_EQ(failed.error().code, 60);
    EXPECT_EQ(failed.error().description(), "UDP bind failed (60)");
    EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{2s}));
    EXPECT_EQ(loop.clock().nowNs() - before, 2'000'000'000u);
    loop.runDue();
    EXPECT_FALSE(core->isRunning());
    EXPECT_EQ(core->port(), 0);
    EXPECT_TRUE(listened.empty());
    EXPECT_TRUE(logs.empty()) << logs.front();
    EXPECT_TRUE(testing::loopbackPortIsFree(options.port)) << "the listener was closed";

    // The reader comes up as usual (start's own wait ends when it does).
    hooks = {};
    ASSERT_TRUE(core->start(options).ok());
    loop.runDue();
    EXPECT_TRUE(core->isRunning());
    EXPECT_EQ(listened, std::vector<std::uint16_t>{options.port});
    EXPECT_FALSE(testing::loopbackPortIsFree(options.port));
    core->stop();
    EXPECT_EQ(waits.size(), 1u);
}

// --- Re-publication ---

TEST(CoreLifecycle, RepublishAnnouncesTheAdvertisedNameAgainWithoutBrowsing) {
    platform::VirtualTimeLoop loop;
    auto& net = loop.makeQueue("com.corvant.velvane.host.udp");
    auto& send = loop.makeQueue("com.corvant.velvane.host.send");
    auto& main = loop.makeQueue("com.corvant.velvane.main");
    FakeDnsSd dns(main);
    auto core = HostNetworkCore::create(HostNetworkEnvironment{net, send, loop.clock(), loop.clock(), &main, &dns});
    std::vector<std::string> logs;
    HostNetworkCallbacks callbacks;
    callbacks.onLog = [&](const std::string& line) { logs.push_back(line); };
    core->setCallbacks(std::move(callbacks));
    EXPECT_EQ(core->advertisedName(), "Velvane");
    core->republishBonjour();  // before start: nothing
    loop.runDue();
    EXPECT_TRUE(dns.registrations.empty());

    HostNetworkStartOptions options;
    options.name = "Friday";
    options.bindAddress = sockaddrFromHostPort("127.0.0.1", 0);
    ASSERT_TRUE(core->start(options).ok());
    EXPECT_EQ(core->advertisedName(), "Friday");
    loop.advance(500ms);  // the browse window
    ASSERT_EQ(dns.registrations.size(), 1u);
    dns.refuse(dns.lastRegistration());
    loop.advance(10ms);
    ASSERT_EQ(dns.registrations.size(), 2u);
    dns.confirm(dns.lastRegistration());
    loop.advance(10ms);
    EXPECT_EQ(core->advertisedName(), "Friday (2)");

    const auto browses = dns.browses.size();
    core->republishBonjour();
    loop.advance(10ms);
    ASSERT_EQ(dns.registrations.size(), 3u);
    EXPECT_EQ(dns.lastRegistration()->name, "Friday (2)");
    EXPECT_EQ(dns.lastRegistration()->port, core->port());
    EXPECT_EQ(dns.browses.size(), browses);
    EXPECT_EQ(std::count(logs.begin(), logs.end(),
                         "conn host retry republish name=\"Friday (2)\" port=" + std::to_string(core->port())),
              1);

    core->stop();
    loop.advance(10ms);
    core->republishBonjour();  // after stop: nothing
    loop.advance(10ms);
    EXPECT_EQ(dns.registrations.size(), 3u);
    // The publisher is released on the main queue, while the fake daemon still exists.
    core.reset();
    loop.runDue();
}

}  // namespace
}  // namespace velvane::network
