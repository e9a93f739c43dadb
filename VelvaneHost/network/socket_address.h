#pragma once
// Socket addresses as the network core keeps them: every peer address is a sockaddr_storage.
// The sockets are dual-stack AF_INET6 where the system allows it, so an IPv4 peer is
// addressed in IPv4-mapped form (::ffff:a.b.c.d). A peer is identified across the plain IPv4
// and the mapped form by its peer key: the 16 address bytes, the port and the scope id.
//
// Every function here is pure and safe on any thread. Ports are in host byte order wherever
// a function takes or gives one as a number.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velvane::network {

// True when bytes 0 to 9 are zero and bytes 10 and 11 are 0xFF.
[[nodiscard]] bool isIPv4Mapped(const in6_addr& address) noexcept;

// ::ffff:a.b.c.d for an IPv4 address given as a host-order 32-bit value.
[[nodiscard]] in6_addr mappedIn6Addr(std::uint32_t ipv4HostOrder) noexcept;

// The IPv4-mapped sockaddr_in6 (flow information and scope 0) of an IPv4 address and port.
[[nodiscard]] sockaddr_storage mappedSockaddr(std::uint32_t ipv4HostOrder, std::uint16_t port) noexcept;

// AF_INET becomes its IPv4-mapped AF_INET6 form (same port, flow information and scope 0);
// AF_INET6 is copied; any other family is copied unchanged.
[[nodiscard]] sockaddr_storage toIPv6Sockaddr(const sockaddr_storage& address) noexcept;

// An IPv4-mapped AF_INET6 address as a plain sockaddr_in (same port); AF_INET unchanged;
// nothing for a native IPv6 address or any other family.
[[nodiscard]] std::optional<sockaddr_storage> unmappedSockaddr(const sockaddr_storage& address) noexcept;

// The length to pass with an address to the socket calls: 28 for AF_INET6, 16 otherwise.
[[nodiscard]] socklen_t sockaddrLength(const sockaddr_storage& address) noexcept;

// The binary peer key: what the text key says, as a value cheap to hash and compare on the
// per-datagram path. Built from any family (IPv4 is taken in mapped form).
struct PeerKey {
    std::uint8_t address[16] = {};
    std::uint16_t port = 0;     // host byte order
    std::uint32_t scope = 0;

    [[nodiscard]] static PeerKey of(const sockaddr_storage& address) noexcept;
    friend bool operator==(const PeerKey& a, const PeerKey& b) noexcept {
        return a.port == b.port && a.scope == b.scope && std::memcmp(a.address, b.address, 16) == 0;
    }
};

struct PeerKeyHash {
    std::size_t operator()(const PeerKey& key) const noexcept;
};

// The peer key text of an AF_INET6 address (in practice the result of toIPv6Sockaddr): the 16
// address bytes as 32 lower-case hex digits, ":", the port in decimal, "#", the scope id.
[[nodiscard]] std::string peerKey(const sockaddr_in6& address);
// The same text for any address, brought to IPv6 form first.
[[nodiscard]] std::string peerKeyText(const sockaddr_storage& address);

// Numeric host, ":" and port (a mapped peer shows as ::ffff:a.b.c.d:port); "unknown" when the
// address cannot be printed (for example the all-zero address).
[[nodiscard]] std::string numericHostPort(const sockaddr_storage& address);

// Parses a numeric IPv4 or IPv6 host text and a port into an address (AF_INET or AF_INET6).
// Nothing for host names or bad texts.
[[nodiscard]] std::optional<sockaddr_storage> sockaddrFromHostPort(std::string_view host, std::uint16_t port);

// The port of an AF_INET or AF_INET6 address in host byte order; 0 for other families.
[[nodiscard]] std::uint16_t sockaddrPort(const sockaddr_storage& address) noexcept;

}  // namespace velvane::network
