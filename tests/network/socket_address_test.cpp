/*
 * Checks the conversions between plain IPv4 socket addresses and their IPv4-mapped IPv6 form, and
 * the texts and peer keys made from them. Both forms of one address and port must give the same
 * key, so that a peer is recognised whichever kind of socket reported it.
 */
#include "network/socket_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace velvane::network {
namespace {

// The host must be a numeric address: a name such as "host.example" gives an empty result, which
// must not be dereferenced.
sockaddr_storage addr(const char* host, std::uint16_t port) { return *sockaddrFromHostPort(host, port); }

TEST(SocketAddress, MappedAndPlainIPv4ShareOnePeerKey) {
    const auto plain = addr("192.168.1.20", 48791);
    const auto mapped = toIPv6Sockaddr(plain);
    ASSERT_EQ(mapped.ss_family, AF_INET6);
    const auto* six = reinterpret_cast<const sockaddr_in6*>(&mapped);
    EXPECT_TRUE(isIPv4Mapped(six->sin6_addr));
    EXPECT_EQ(ntohs(six->sin6_port), 48791);
    EXPECT_EQ(peerKeyText(plain), peerKeyText(mapped));
    // The sixteen mapped bytes in hex, then the port: c0a80114 is 192.168.1.20.
    EXPECT_EQ(peerKeyText(plain), "00000000000000000000ffffc0a80114:48791#0");
    EXPECT_EQ(PeerKey::of(plain), PeerKey::of(mapped));
    EXPECT_EQ(PeerKey::of(plain), PeerKey::of(addr("::ffff:192.168.1.20", 48791)));
    EXPECT_FALSE(PeerKey::of(plain) == PeerKey::of(addr("192.168.1.20", 48792)));
}

TEST(SocketAddress, Unmapping) {
    struct Case {
        const char* host;
        std::optional<const char*> expected;
    };
    const Case cases[] = {
        {"::ffff:10.0.0.5", "10.0.0.5:7000"},
        {"10.0.0.5", "10.0.0.5:7000"},
        {"fe80::1", std::nullopt},
        {"::1", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = unmappedSockaddr(addr(c.host, 7000));
        // Stops the test on a mismatch, so the texts below are compared only when both sides have
        // one.
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.host;
        if (result) {
            EXPECT_EQ(result->ss_family, AF_INET) << c.host;
            EXPECT_EQ(numericHostPort(*result), *c.expected) << c.host;
        }
    }
}

TEST(SocketAddress, NumericHostPortTexts) {
    // A zeroed address has no family to format by.
    EXPECT_EQ(numericHostPort(sockaddr_storage{}), "unknown");
    EXPECT_EQ(numericHostPort(addr("192.168.1.20", 5000)), "192.168.1.20:5000");
    // The port follows the last colon without brackets around the address.
    EXPECT_EQ(numericHostPort(toIPv6Sockaddr(addr("192.168.1.20", 5000))), "::ffff:192.168.1.20:5000");
    EXPECT_EQ(numericHostPort(addr("::1", 9)), "::1:9");
    EXPECT_FALSE(sockaddrFromHostPort("host.example", 1).has_value());
}

TEST(SocketAddress, MappedSockaddrFields) {
    const auto mapped = mappedSockaddr(0x0A000005u, 48791);
    const auto* six = reinterpret_cast<const sockaddr_in6*>(&mapped);
    EXPECT_EQ(six->sin6_family, AF_INET6);
    EXPECT_EQ(six->sin6_flowinfo, 0u);
    EXPECT_EQ(six->sin6_scope_id, 0u);
    const std::uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 5};
    // The number is given in host order and must land in network order, with 10 first.
    EXPECT_EQ(std::memcmp(six->sin6_addr.s6_addr, expected, 16), 0);
    // The size of an IPv6 socket address, not of the whole storage.
    EXPECT_EQ(sockaddrLength(mapped), 28u);
}

}  // namespace
}  // namespace velvane::network
