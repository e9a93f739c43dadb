#include "network/udp_socket.h"

#include "network/helpers/scripted_peer.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace velvane::network {
namespace {

using testing::ScriptedPeer;

std::shared_ptr<UDPSocket> openOn(const char* host, bool allowIPv6 = true, UDPSocketRole role = UDPSocketRole::sendOnly) {
    UDPSocketOptions options;
    options.bindAddress = sockaddrFromHostPort(host, 0);
    options.allowIPv6 = allowIPv6;
    options.role = role;
    auto result = UDPSocket::open(options);
    EXPECT_TRUE(result.ok());
    return result.ok() ? *result : nullptr;
}

TEST(UDPSocket, PortZeroBindsAChosenPortAndSendsToPlainIPv4AsMapped) {
    auto socket = openOn("127.0.0.1");
    ASSERT_TRUE(socket);
    EXPECT_NE(socket->port(), 0);
    EXPECT_EQ(socket->family(), AF_INET6);

    ScriptedPeer receiver("127.0.0.1");
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(socket->send(bytes, receiver.address()), 3);  // AF_INET destination
    std::uint16_t fromPort = 0;
    auto got = receiver.receiveRaw(testing::kHangBound, {}, &fromPort);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, bytes);
    EXPECT_EQ(fromPort, socket->port());
}

TEST(UDPSocket, BindFailureClosesAndCarriesErrno) {
    ScriptedPeer holder("127.0.0.1");  // a plain socket, no address reuse
    UDPSocketOptions options;
    options.port = holder.port();
    options.bindAddress = sockaddrFromHostPort("127.0.0.1", 0);
    options.role = UDPSocketRole::listening;
    const auto second = UDPSocket::open(options);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, UDPSocketErrorKind::bindFailed);
    EXPECT_EQ(second.error().code, EADDRINUSE);
    EXPECT_EQ(second.error().description(), "UDP bind failed (" + std::to_string(EADDRINUSE) + ")");
    EXPECT_EQ((UDPSocketError{UDPSocketErrorKind::openFailed, 0}).description(), "Could not open a UDP socket");
}

TEST(UDPSocket, AfterCloseSendsFailAndASecondCloseIsHarmless) {
    auto socket = openOn("127.0.0.1");
    ScriptedPeer receiver("127.0.0.1");
    socket->close();
    socket->close();
    EXPECT_FALSE(socket->isOpen());
    errno = 0;
    EXPECT_EQ(socket->send(std::vector<std::uint8_t>{1}, receiver.address()), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(UDPSocket, IPv4FallbackReachesMappedDestinationsAndRefusesNativeIPv6) {
    auto socket = openOn("127.0.0.1", /*allowIPv6=*/false);
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->family(), AF_INET);
    ScriptedPeer receiver("127.0.0.1");
    const std::vector<std::uint8_t> bytes{9, 8};
    EXPECT_EQ(socket->send(bytes, toIPv6Sockaddr(receiver.address())), 2);
    EXPECT_EQ(receiver.receiveRaw(testing::kHangBound), bytes);
    errno = 0;
    EXPECT_EQ(socket->send(bytes, *sockaddrFromHostPort("::1", 9)), -1);
    EXPECT_EQ(errno, EAFNOSUPPORT);
}

TEST(UDPSocket, IPv6LoopbackPeers) {
    auto socket = openOn("::1");
    ScriptedPeer receiver("::1");
    const std::vector<std::uint8_t> bytes{4};
    EXPECT_EQ(socket->send(bytes, receiver.address()), 1);
    EXPECT_EQ(receiver.receiveRaw(testing::kHangBound), bytes);
}

// A connected socket talks to its one peer both ways; once the peer's socket closes, the ICMP
// port-unreachable it draws surfaces as ECONNREFUSED from a receive, and the socket still
// works afterwards. On an IPv4 socket and on a dual-stack one (peer in mapped form).
TEST(UDPSocket, ConnectedModeSurfacesRefusalAfterThePeerCloses) {
    for (const bool allowIPv6 : {false, true}) {
        SCOPED_TRACE(allowIPv6 ? "dual-stack" : "IPv4");
        auto socket = openOn("127.0.0.1", allowIPv6, UDPSocketRole::connected);
        ASSERT_TRUE(socket);
        const std::vector<std::uint8_t> bytes{7, 6, 5};
        errno = 0;
        EXPECT_EQ(socket->send(bytes), -1);  // no peer yet
        EXPECT_EQ(errno, EDESTADDRREQ);

        auto peer = std::make_unique<ScriptedPeer>("127.0.0.1");
        ASSERT_TRUE(socket->connect(peer->address()).ok());
        EXPECT_EQ(socket->send(bytes), 3);
        EXPECT_EQ(peer->receiveRaw(testing::kHangBound), bytes);

        peer->target(socket->port());
        peer->sendRaw({1, 2});
        ASSERT_GT(socket->waitReadable(-1, velvane::testing::kHangBoundMs), 0);
        std::vector<std::uint8_t> buffer(16);
        EXPECT_EQ(socket->receive(buffer), 2);

        // Its port refuses as a closed one does (and stays the test's: given up, another
        // program could take it and receive instead).
        ASSERT_TRUE(peer->vanish());
        EXPECT_EQ(socket->send(bytes), 3);  // the refusal comes back afterwards
        ASSERT_GT(socket->waitReadable(-1, velvane::testing::kHangBoundMs), 0);
        errno = 0;
        EXPECT_EQ(socket->receive(buffer), -1);
        EXPECT_EQ(errno, ECONNREFUSED);
        errno = 0;
        EXPECT_EQ(socket->receive(buffer), -1);  // reported once; nothing else waits
        EXPECT_EQ(errno, EAGAIN);

        ScriptedPeer next("127.0.0.1");
        ASSERT_TRUE(socket->connect(next.address()).ok());
        EXPECT_EQ(socket->send(bytes), 3);
        EXPECT_EQ(next.receiveRaw(testing::kHangBound), bytes);
    }
}

// The send-only and listening sockets ask for their errors. A closed port's report is then
// queued on the socket and fails its next call, whatever that call is for, and reading the
// queue while more reports wait fails one call more. A single send goes through however many
// reports wait; a batch send returns the refusal and the next goes through. The send-only
// socket discards the reports as it sends; the listening socket's stay for its reader, which
// learns from each the closed port and the error. Both roles, IPv4 (mapped) and IPv6 peers.
TEST(UDPSocket, PeersErrorReportsNeitherFailASendNorGetLost) {
    for (const auto role : {UDPSocketRole::sendOnly, UDPSocketRole::listening}) {
        for (const char* host : {"127.0.0.1", "::1"}) {
            const bool sendOnly = role == UDPSocketRole::sendOnly;
            SCOPED_TRACE(std::string(sendOnly ? "send-only " : "listening ") + host);
            auto socket = openOn(host, true, role);
            ASSERT_TRUE(socket);
            ScriptedPeer receiver(host);
            const std::vector<std::uint8_t> bytes{4, 5, 6};
            // Sends to `count` ports that refuse as closed ones do (kept by the test, see
            // ScriptedPeer::vanish); each answers with a report.
            std::vector<std::unique_ptr<ScriptedPeer>> gone;
            const auto drawReports = [&](int count) {
                std::vector<sockaddr_storage> closed;
                for (int i = 0; i < count; ++i) {
                    gone.push_back(std::make_unique<ScriptedPeer>(host));
                    EXPECT_TRUE(gone.back()->vanish());
                    closed.push_back(*sockaddrFromHostPort(host, gone.back()->port()));
                    EXPECT_EQ(socket->send(bytes, closed.back()), 3);
                }
                const int revents = socket->waitReadable(-1, velvane::testing::kHangBoundMs);
                EXPECT_GT(revents, 0);
                EXPECT_NE(revents & POLLERR, 0) << "no error report was queued";
                return closed;
            };

            const auto closed = drawReports(3);
            EXPECT_EQ(socket->send(bytes, receiver.address()), 3);
            EXPECT_EQ(receiver.receiveRaw(testing::kHangBound), bytes);
            if (sendOnly) {
                EXPECT_EQ(socket->waitReadable(-1, 0) & POLLERR, 0);
            } else {
                std::vector<SocketErrorReport> taken;
                std::array<SocketErrorReport, 8> reports;
                for (int polls = 0; taken.size() < closed.size() && polls < 200; ++polls) {
                    const auto n = socket->takeErrorReports(reports);
                    taken.insert(taken.end(), reports.begin(), reports.begin() + static_cast<std::ptrdiff_t>(n));
                    if (taken.size() < closed.size()) (void)socket->waitReadable(-1, 10);
                }
                ASSERT_EQ(taken.size(), closed.size());
                for (std::size_t i = 0; i < closed.size(); ++i) {
                    EXPECT_TRUE(isUnreachableReport(taken[i]));
                    EXPECT_EQ(taken[i].error, ECONNREFUSED);
                    EXPECT_TRUE(PeerKey::of(taken[i].destination) == PeerKey::of(closed[i])) << i;
                }
                EXPECT_EQ(socket->takeErrorReports(reports), 0u);
            }

            (void)drawReports(1);
            iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
            auto to = *socket->kernelAddress(receiver.address());
            mmsghdr message{};
            message.msg_hdr.msg_name = &to.address;
            message.msg_hdr.msg_namelen = to.length;
            message.msg_hdr.msg_iov = &iov;
            message.msg_hdr.msg_iovlen = 1;
            errno = 0;
            EXPECT_EQ(socket->sendBatch(std::span<mmsghdr>(&message, 1)), -1);
            EXPECT_EQ(errno, ECONNREFUSED);
            if (sendOnly) {
                EXPECT_EQ(socket->waitReadable(-1, 0) & POLLERR, 0);
            } else {
                EXPECT_EQ(socket->discardErrorReports(), 1);
            }
            EXPECT_EQ(socket->sendBatch(std::span<mmsghdr>(&message, 1)), 1);
            EXPECT_EQ(receiver.receiveRaw(testing::kHangBound), bytes);

            (void)drawReports(1);
            EXPECT_EQ(socket->discardErrorReports(), 1);
            EXPECT_EQ(socket->discardErrorReports(), 0);
        }
    }
}

TEST(UDPSocket, ConnectRefusesWhatTheSocketCannotReachAndAfterClose) {
    auto socket = openOn("127.0.0.1", /*allowIPv6=*/false, UDPSocketRole::connected);
    ASSERT_TRUE(socket);
    const auto native = socket->connect(*sockaddrFromHostPort("::1", 9));
    ASSERT_FALSE(native.ok());
    EXPECT_EQ(native.error().code, EAFNOSUPPORT);
    ScriptedPeer peer("127.0.0.1");
    socket->close();
    const auto closed = socket->connect(peer.address());
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().code, EBADF);
    std::vector<std::uint8_t> buffer(4);
    errno = 0;
    EXPECT_EQ(socket->receive(buffer), -1);
    EXPECT_EQ(errno, EBADF);
}

// The descriptor is never used after close: senders racing a close either send or fail with
// EBADF, and no datagram leaves through a descriptor number opened afterwards.
TEST(UDPSocketThreads, CloseRacingSendersNeverReachAReusedDescriptor) {
    for (int round = 0; round < 20; ++round) {
        auto socket = openOn("127.0.0.1");
        ScriptedPeer receiver("127.0.0.1");
        std::atomic<bool> go{true};
        std::atomic<int> badAfterClose{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < 3; ++t) {
            senders.emplace_back([&] {
                const std::vector<std::uint8_t> bytes{7};
                while (go.load()) {
                    const bool wasOpen = socket->isOpen();
                    const auto n = socket->send(bytes, receiver.address());
                    if (!wasOpen && n >= 0) badAfterClose.fetch_add(1);
                }
            });
        }
        std::this_thread::yield();
        socket->close();
        // A new socket very likely takes the closed descriptor number; nothing may reach it.
        ScriptedPeer reuse("127.0.0.1");
        go.store(false);
        for (auto& t : senders) t.join();
        EXPECT_EQ(badAfterClose.load(), 0);
        for (;;) {
            std::uint16_t fromPort = 0;
            if (!receiver.receiveRaw(std::chrono::milliseconds(20), {}, &fromPort)) break;
            EXPECT_NE(fromPort, reuse.port());
        }
    }
}

}  // namespace
}  // namespace velvane::network
