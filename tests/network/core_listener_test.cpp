// The core's listener, receive path, peer connections, start and stop, on loopback.
#include "network/helpers/core_harness.h"
#include "network/helpers/loopback_socket.h"

#include "network/udp_listener.h"
#include "platform/thread_queue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <dirent.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

namespace velvane::network {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneMessage;
using testing::CoreHarness;
using testing::Timing;

class CoreListener : public ::testing::TestWithParam<const char*> {};

TEST_P(CoreListener, PortZeroIsReportedThroughOnListenAndTheLogLine) {
    CoreHarness h(Timing::threads, GetParam());
    ASSERT_TRUE(h.start().ok());
    EXPECT_NE(h.port(), 0);
    EXPECT_EQ(h.listenedPorts(), std::vector<std::uint16_t>{h.port()});
    EXPECT_EQ(h.countLogs("udp listen port=" + std::to_string(h.port()) +
                          " session=" + h.core->sessionID().upperText() + " listener=nwconnection"),
              1u);
}

TEST_P(CoreListener, ShortGarbageIsDroppedSilentlyLongerGarbageIsLogged) {
    CoreHarness h(Timing::threads, GetParam());
    ASSERT_TRUE(h.start().ok());
    auto peer = h.peer();
    peer->sendRaw({1, 2, 3});
    peer->sendRaw(std::vector<std::uint8_t>(12, 0xAB));
    peer->hello();  // arrives after both: the garbage has been handled once its line shows
    ASSERT_TRUE(h.waitForLog("hello/join guest="));
    const auto logs = h.logs();
    std::vector<std::string> drops;
    for (const auto& line : logs) {
        if (line.rfind("udp drop undecodable", 0) == 0) drops.push_back(line);
    }
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], "udp drop undecodable 12B endpoint=" + peer->endpointText());
}

TEST_P(CoreListener, TwoMessagesInOneDatagramAreHandledInOrderWithOneReceiveTime) {
    CoreHarness h(Timing::threads, GetParam());
    ASSERT_TRUE(h.start().ok());
    auto peer = h.peer();
    peer->sendTogether({VelvaneMessage::SyncRequest{peer->id(), 111}, VelvaneMessage::SyncRequest{peer->id(), 222}});
    const auto first = peer->receiveKind<VelvaneMessage::SyncReply>();
    const auto second = peer->receiveKind<VelvaneMessage::SyncReply>();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->t0, 111u);
    EXPECT_EQ(second->t0, 222u);
    EXPECT_EQ(first->t1, second->t1);
    EXPECT_GE(first->t2, first->t1);
    EXPECT_GE(second->t2, first->t2);
}

TEST_P(CoreListener, RepliesLeaveFromTheListeningPort) {
    CoreHarness h(Timing::threads, GetParam());
    ASSERT_TRUE(h.start().ok());
    auto peer = h.peer();
    peer->syncRequest(5);
    std::uint16_t fromPort = 0;
    ASSERT_TRUE(peer->receiveRaw(testing::kHangBound, {}, &fromPort));
    EXPECT_EQ(fromPort, h.port());
}

INSTANTIATE_TEST_SUITE_P(Loopback, CoreListener, ::testing::Values("127.0.0.1", "::1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "::1" ? "IPv6" : "IPv4";
                         });

TEST(CoreConnections, PeerFirstSeenMappedIsFoundUnderItsIPv4Address) {
    CoreHarness h(Timing::threads, "127.0.0.1");
    ASSERT_TRUE(h.start().ok());
    auto peer = h.peer();
    peer->hello();
    ASSERT_TRUE(h.waitForGuest(peer->id()));
    // The listener saw the peer in mapped form (a dual-stack socket).
    const auto mapped = toIPv6Sockaddr(peer->address());
    const auto byMapped = h.probe().connectionFor(mapped);
    const auto byPlain = h.probe().connectionFor(peer->address());
    ASSERT_TRUE(byMapped);
    EXPECT_EQ(byMapped, byPlain);
    EXPECT_EQ(byMapped->remote().ss_family, AF_INET6);
    EXPECT_FALSE(h.probe().connectionFor(*sockaddrFromHostPort("127.0.0.1", 1)));
}

TEST(CoreConnections, StopEmptiesConnectionTablesAndKeepsGuests) {
    CoreHarness h(Timing::threads);
    ASSERT_TRUE(h.start().ok());
    auto guest = h.peer();
    auto dj = h.peer();
    guest->hello();
    dj->djHello();
    ASSERT_TRUE(guest->receiveKind<VelvaneMessage::HelloAck>());
    ASSERT_TRUE(dj->receiveKind<VelvaneMessage::DJHelloAck>());
    auto connection = h.probe().connectionFor(guest->address());
    ASSERT_TRUE(connection);

    h.core->stop();
    const auto sizes = h.sizes();
    EXPECT_EQ(sizes.connections, 0u);
    EXPECT_EQ(sizes.connectionsByGuest, 0u);
    EXPECT_EQ(sizes.connectionsByPeer, 0u);
    EXPECT_EQ(sizes.djs, 0u);
    EXPECT_EQ(sizes.djAddresses, 0u);
    EXPECT_EQ(sizes.guests, 1u);
    EXPECT_EQ(connection->state(), PeerConnectionState::cancelled);
    EXPECT_FALSE(h.probe().connectionFor(guest->address()));
    EXPECT_EQ(connection->send(std::vector<std::uint8_t>{1}), ENOTCONN);
    // Nothing answers any more.
    guest->syncRequest(1);
    EXPECT_FALSE(guest->receiveRaw(200ms));
}

std::uint16_t freePort() {
    const int fd = testing::exclusiveLoopbackSocket(0);
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    ::close(fd);
    return sockaddrPort(bound);
}

// Lowers the descriptor limit so that exactly `spare` more descriptors can be opened.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int spare) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        std::set<int> open;
        if (DIR* dir = opendir("/proc/self/fd")) {
            while (auto* entry = readdir(dir)) {
                if (entry->d_name[0] != '.') open.insert(std::atoi(entry->d_name));
            }
            open.erase(dirfd(dir));  // closed again below
            closedir(dir);
        }
        int limit = 0;
        for (int free = 0; free < spare; ++limit) {
            if (!open.contains(limit)) ++free;
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(limit);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// A start that fails after the listener opened leaves nothing open: no listener keeps
// answering guests, no callback reports a port.
// Peers' error reports queued on the listening socket (a guest's closed port) are read by the
// reader, which hands on the unreachable addresses in order and goes on reading: left queued
// they would keep the socket signalling and take the receive buffer's room.
TEST(CoreConnections, TheReaderHandsOnUnreachablePeersAndGoesOn) {
    auto socket = testing::loopbackListener(0);
    ASSERT_TRUE(socket);
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    std::vector<PeerKey> closed;
    // Their ports refuse as closed ones do, and stay the test's (given up, another program
    // could take one and receive instead).
    std::vector<std::unique_ptr<testing::ScriptedPeer>> gone;
    for (int i = 0; i < 3; ++i) {
        gone.push_back(std::make_unique<testing::ScriptedPeer>("127.0.0.1"));
        ASSERT_TRUE(gone.back()->vanish());
        const auto address = *sockaddrFromHostPort("127.0.0.1", gone.back()->port());
        closed.push_back(PeerKey::of(address));
        ASSERT_EQ(socket->send(bytes, address), 3);
    }
    ASSERT_NE(socket->waitReadable(-1, velvane::testing::kHangBoundMs) & POLLERR, 0)
        << "no error report was queued";

    platform::ThreadQueue netQueue("com.corvant.velvane.host.udp", platform::QueuePriority::userInitiated);
    std::atomic<int> received{0};
    std::vector<PeerKey> unreachable;  // network queue
    UDPListener::Handlers handlers;
    handlers.onDatagram = [&](ReceivedDatagram&) { received.fetch_add(1); };
    handlers.onUnreachable = [&](std::vector<sockaddr_storage> addresses) {
        for (const auto& address : addresses) unreachable.push_back(PeerKey::of(address));
    };
    std::atomic<bool> failed{false};
    handlers.onFailed = [&](int) { failed.store(true); };
    auto listener = std::make_shared<UDPListener>(socket, netQueue, platform::systemHostClock(), handlers);
    ASSERT_TRUE(listener->start(2s));
    const auto deadline = std::chrono::steady_clock::now() + testing::kHangBound;
    while ((socket->waitReadable(-1, 0) & POLLERR) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(socket->waitReadable(-1, 0) & POLLERR, 0) << "the reports stayed queued";
    testing::ScriptedPeer guest("127.0.0.1");
    guest.target(socket->port());
    guest.sendRaw(bytes);
    while (received.load() == 0 && std::chrono::steady_clock::now() < deadline + 2s) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(received.load(), 1);
    EXPECT_FALSE(failed.load());
    listener->stop();
    netQueue.sync([&] { EXPECT_TRUE(unreachable == closed); });
}

// While the network queue is busy, a flood of large datagrams waits in the inbox up to its byte
// bound (the reader then leaves the rest to the socket), never up to its count bound of 512 of
// them; once the queue runs, what waited is handed on and the reader reads again.
TEST(CoreConnections, TheInboxHoldsAtMostItsByteBoundOfLargeDatagrams) {
    auto socket = testing::loopbackListener(0);
    ASSERT_TRUE(socket);
    platform::ThreadQueue netQueue("com.corvant.velvane.host.udp", platform::QueuePriority::userInitiated);
    std::atomic<int> received{0};
    UDPListener::Handlers handlers;
    handlers.onDatagram = [&](ReceivedDatagram&) { received.fetch_add(1); };
    auto listener = std::make_shared<UDPListener>(socket, netQueue, platform::systemHostClock(), handlers);
    ASSERT_TRUE(listener->start(2s));

    // The network queue is held until the flood has been read as far as it will be.
    std::promise<void> release;
    netQueue.post([gate = release.get_future().share()] { gate.wait(); });
    constexpr std::size_t kBytes = 60'000;
    constexpr int kSent = 60;  // 3.6 MB: over three times the byte bound, an eighth of the count bound, within
                               // the listening socket's 4 MiB buffer
    testing::ScriptedPeer flood("127.0.0.1");
    flood.target(socket->port());
    for (int i = 0; i < kSent; ++i) flood.sendRaw(std::vector<std::uint8_t>(kBytes, static_cast<std::uint8_t>(i)));
    const auto deadline = std::chrono::steady_clock::now() + testing::kHangBound;
    while (listener->inboxSize().bytes < UDPListener::kInboxByteLimit && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(100ms);  // room for a reader that would go on
    const auto held = listener->inboxSize();
    EXPECT_GE(held.bytes, UDPListener::kInboxByteLimit);
    EXPECT_LT(held.bytes, UDPListener::kInboxByteLimit + kBytes);
    EXPECT_EQ(held.bytes, held.datagrams * kBytes);

    release.set_value();
    while (received.load() < kSent && std::chrono::steady_clock::now() < deadline + 5s) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(received.load(), kSent) << "the socket's buffer kept what the inbox left";
    EXPECT_EQ(listener->inboxSize().bytes, 0u);
    listener->stop();
}

TEST(CoreStart, FailedStartClosesTheListenerItOpened) {
    {
        // One full start and stop first, so every lazily initialised runtime piece (the
        // sanitizers read /proc/self/maps on first use) is in place before descriptors run out.
        CoreHarness warmUp(Timing::threads);
        ASSERT_TRUE(warmUp.start(HostNetworkStartOptions{}).ok());
        warmUp.core->stop();
    }
    CoreHarness h(Timing::threads);
    const std::uint16_t port = freePort();
    HostNetworkStartOptions options;
    options.port = port;
    platform::BasicStatus<UDPSocketError> status;
    {
        DescriptorLimit limit(2);  // the listening socket and its reader's wake-up descriptor
        status = h.start(options);
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, UDPSocketErrorKind::openFailed);
    EXPECT_FALSE(h.core->isRunning());
    EXPECT_TRUE(h.listenedPorts().empty());
    EXPECT_EQ(h.countLogs("udp listen"), 0u);

    EXPECT_EQ(h.core->port(), 0);
    // The port is free again: nothing of the core holds it.
    EXPECT_TRUE(testing::loopbackPortIsFree(port));
}

}  // namespace
}  // namespace velvane::network
