#include "dj/role/guest_network_link.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "network/socket_address.h"
#include "network/udp_socket.h"
#include "platform/virtual_time_loop.h"
#include "network/helpers/loopback_socket.h"
#include "platform/helpers/hang_bound.h"

namespace velvane::dj {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The host's side: the same listening socket the network core uses, on 127.0.0.1.
class LoopbackHost {
public:
    explicit LoopbackHost(std::uint16_t port = 0) { open(port); }

    // Opened again on its port, it takes the place of the closed socket, which holds the port
    // until then (see close()).
    void open(std::uint16_t port) {
        socket_ = network::testing::loopbackListener(port);
        ASSERT_TRUE(socket_);
    }
    // Refuses the link's datagrams as a closed port does, keeping the port for open().
    void close() { ASSERT_TRUE(network::testing::refuseAsClosedPort(*socket_)); }
    [[nodiscard]] std::uint16_t port() const { return socket_->port(); }
    [[nodiscard]] DJLinkEndpoint endpoint() const { return {"127.0.0.1", port()}; }

    // The next datagram within a generous real-time bound; remembers its sender.
    std::optional<Bytes> receive() {
        const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
        Bytes buffer(2048);
        while (std::chrono::steady_clock::now() < deadline) {
            if (socket_->waitReadable(-1, 100) <= 0) continue;
            const ssize_t n = socket_->receive(buffer, peer_);
            if (n < 0) continue;
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        return std::nullopt;
    }
    void reply(const Bytes& bytes) { ASSERT_EQ(socket_->send(bytes, peer_), static_cast<ssize_t>(bytes.size())); }
    // The port the last received datagram came from.
    [[nodiscard]] std::uint16_t senderPort() const { return network::sockaddrPort(peer_); }

private:
    std::shared_ptr<network::UDPSocket> socket_;
    sockaddr_storage peer_{};
};

// The DJ side: a link whose callbacks run on a virtual-time queue driven by the test thread,
// recording what they were told.
class LinkTest : public ::testing::Test {
protected:
    LinkTest()
        : queue(loop.makeQueue("com.corvant.velvane.dj.net")),
          link(GuestNetworkLink::Callbacks{
              [this](const DJLinkStateEvent& event) { states.push_back(event); },
              [this](std::span<const std::uint8_t> bytes, LinkConnectionID id) {
                  datagrams.emplace_back(id, Bytes(bytes.begin(), bytes.end()));
              },
              [this](const platform::Error& error, LinkConnectionID) { receiveErrors.push_back(error); },
              [this](std::string_view line) { logs.emplace_back(line); }}) {}

    // Runs the link's posted callbacks until the condition holds (the receive thread is real,
    // so this waits for it in real time, within a generous bound).
    bool pumpUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (loop.waitForDueTask(50ms)) loop.runDue();
        }
        return true;
    }
    bool hasState(LinkConnectionID id, DJLinkState state) const {
        for (const auto& event : states) {
            if (event.connection == id && event.state == state) return true;
        }
        return false;
    }
    bool logContains(std::string_view text) const {
        for (const auto& line : logs) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    LinkConnectionID connectReady(const LoopbackHost& host) {
        const auto id = link.connect(host.endpoint(), queue);
        EXPECT_TRUE(pumpUntil([&] { return hasState(id, DJLinkState::ready); }));
        return id;
    }

    platform::VirtualTimeLoop loop;
    platform::TaskQueue& queue;
    std::vector<DJLinkStateEvent> states;
    std::vector<std::pair<LinkConnectionID, Bytes>> datagrams;
    std::vector<platform::Error> receiveErrors;
    std::vector<std::string> logs;
    GuestNetworkLink link;  // last: destroyed first, joining its threads before the records go
};

TEST_F(LinkTest, ConnectsSendsAndReceivesIncludingAZeroByteDatagram) {
    LoopbackHost host;
    link.send(Bytes{9});  // before any connect: dropped
    const auto id = connectReady(host);
    EXPECT_EQ(states.front().state, DJLinkState::preparing);
    EXPECT_TRUE(states.back().current);
    EXPECT_EQ(link.currentConnection(), id);
    EXPECT_TRUE(logContains("link connect endpoint=127.0.0.1:" + std::to_string(host.port())));

    link.send(Bytes{1, 2, 3});
    EXPECT_EQ(host.receive(), (Bytes{1, 2, 3}));
    host.reply(Bytes{4, 5});
    host.reply(Bytes{});
    ASSERT_TRUE(pumpUntil([&] { return datagrams.size() == 2; }));
    EXPECT_EQ(datagrams[0], std::make_pair(id, Bytes{4, 5}));
    EXPECT_EQ(datagrams[1], std::make_pair(id, Bytes{}));
    EXPECT_TRUE(logContains("link recv 0B endpoint=127.0.0.1:"));
}

TEST_F(LinkTest, CancelEndsTheConnectionAndLaterSendsAreDropped) {
    LoopbackHost host;
    const auto first = connectReady(host);
    link.cancel();
    link.send(Bytes{7});
    ASSERT_TRUE(pumpUntil([&] { return hasState(first, DJLinkState::cancelled); }));
    EXPECT_EQ(link.currentConnection(), 0u);

    connectReady(host);
    link.send(Bytes{8});
    EXPECT_EQ(host.receive(), Bytes{8});  // the send after cancel never arrived
}

// The owner's teardown: close() joins the receive thread, and the events already queued (the
// connect's log line and preparing state, the thread's ready) reach no callback.
TEST_F(LinkTest, AfterCloseNoCallbackRunsNotEvenForEventsAlreadyQueued) {
    LoopbackHost host;
    const auto id = link.connect(host.endpoint(), queue);
    ASSERT_NE(id, 0u);
    link.close();
    link.send(Bytes{1});
    loop.runDue();
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(logs.empty());
    EXPECT_EQ(link.currentConnection(), 0u);
}

// Closing the host's socket makes the kernel answer the link's next datagram with an ICMP
// port-unreachable, which a connected UDP socket reports as ECONNREFUSED on its next receive.
TEST_F(LinkTest, TheHostRestartingItsSocketDoesNotLeaveTheLinkDeaf) {
    LoopbackHost host;
    const std::uint16_t port = host.port();
    const auto id = connectReady(host);
    host.close();
    link.send(Bytes{1});
    ASSERT_TRUE(pumpUntil([&] { return logContains("transient"); }));

    host.open(port);
    link.send(Bytes{2});
    EXPECT_EQ(host.receive(), Bytes{2});
    host.reply(Bytes{3});
    ASSERT_TRUE(pumpUntil([&] { return !datagrams.empty(); }));
    EXPECT_EQ(datagrams.back(), std::make_pair(id, Bytes{3}));
    EXPECT_TRUE(receiveErrors.empty());
    EXPECT_FALSE(hasState(id, DJLinkState::failed));
}

TEST_F(LinkTest, AReplacedConnectionsLateEventsDoNotReachTheNewSession) {
    LoopbackHost oldHost;
    LoopbackHost newHost;
    const auto oldID = connectReady(oldHost);
    link.send(Bytes{1});
    ASSERT_EQ(oldHost.receive(), Bytes{1});
    oldHost.reply(Bytes{0xEE});
    // The old connection's datagram is waiting on the queue when the link reconnects.
    ASSERT_TRUE(loop.waitForDueTask(5s));
    const auto newID = link.connect(newHost.endpoint(), queue);
    ASSERT_NE(newID, oldID);
    ASSERT_TRUE(pumpUntil([&] { return hasState(newID, DJLinkState::ready) && hasState(oldID, DJLinkState::cancelled); }));
    EXPECT_TRUE(datagrams.empty());
    for (const auto& event : states) {
        if (event.connection == oldID && event.state == DJLinkState::cancelled) {
            EXPECT_FALSE(event.current);
        }
        if (event.connection == newID) {
            EXPECT_TRUE(event.current);
        }
    }

    link.send(Bytes{2});
    EXPECT_EQ(newHost.receive(), Bytes{2});
    newHost.reply(Bytes{3});
    ASSERT_TRUE(pumpUntil([&] { return !datagrams.empty(); }));
    EXPECT_EQ(datagrams, (std::vector<std::pair<LinkConnectionID, Bytes>>{{newID, Bytes{3}}}));
}

// The host knows a DJ by its address: a reconnect, whether the connection failed or was only
// replaced, speaks from the same local port.
TEST_F(LinkTest, AReconnectKeepsTheLocalPort) {
    LoopbackHost host;
    connectReady(host);
    link.send(Bytes{1});
    ASSERT_TRUE(host.receive());
    const auto port = host.senderPort();
    for (int round = 0; round < 3; ++round) {
        const auto id = connectReady(host);  // replaces the connection still open
        link.send(Bytes{2});
        ASSERT_TRUE(host.receive());
        EXPECT_EQ(host.senderPort(), port) << round;
        host.reply(Bytes{3});
        ASSERT_TRUE(pumpUntil([&] { return !datagrams.empty() && datagrams.back().first == id; }));
    }
    // After a cancel as well.
    link.cancel();
    connectReady(host);
    link.send(Bytes{4});
    ASSERT_TRUE(host.receive());
    EXPECT_EQ(host.senderPort(), port);
}

TEST_F(LinkTest, AHostThatDoesNotResolveFails) {
    const auto id = link.connect({"", 9}, queue);  // an empty name fails without asking any server
    ASSERT_TRUE(pumpUntil([&] { return hasState(id, DJLinkState::failed); }));
    EXPECT_TRUE(states.back().error.has_value());
}

TEST(LinkErrors, OnlyUnreachableAndRefusedAreTransient) {
    const struct {
        int code;
        bool transient;
    } cases[] = {{ECONNREFUSED, true}, {EHOSTUNREACH, true}, {ENETUNREACH, true},
                 {EBADF, false},       {ENOMEM, false},      {ENOTSOCK, false}};
    for (const auto& c : cases) EXPECT_EQ(isTransientReceiveError(c.code), c.transient) << c.code;
}

}  // namespace
}  // namespace velvane::dj
