/*
 * Converts peer addresses between plain IPv4, IPv4-mapped IPv6 and text, and derives the keys that
 * identify a peer. toIPv6Sockaddr() is the common first step of both the binary and the text key,
 * so that the two forms of an IPv4 peer meet in one key. The functions share no state and report a
 * family they can't handle through their result: an empty optional, a zeroed key, port 0 or
 * "unknown".
 */
#include "network/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <array>
#include <cstdio>

namespace velvane::network {

bool isIPv4Mapped(const in6_addr& address) noexcept {
    const auto* b = address.s6_addr;
    for (int i = 0; i < 10; ++i) {
        if (b[i] != 0) return false;
    }
    return b[10] == 0xFF && b[11] == 0xFF;
}

in6_addr mappedIn6Addr(std::uint32_t ipv4HostOrder) noexcept {
    in6_addr out{};
    out.s6_addr[10] = 0xFF;
    out.s6_addr[11] = 0xFF;
    // The highest byte goes first, whatever the machine's byte order: 0x01020304 is stored as 1,
    // 2, 3, 4.
    out.s6_addr[12] = static_cast<std::uint8_t>(ipv4HostOrder >> 24);
    out.s6_addr[13] = static_cast<std::uint8_t>(ipv4HostOrder >> 16);
    out.s6_addr[14] = static_cast<std::uint8_t>(ipv4HostOrder >> 8);
    out.s6_addr[15] = static_cast<std::uint8_t>(ipv4HostOrder);
    return out;
}

sockaddr_storage mappedSockaddr(std::uint32_t ipv4HostOrder, std::uint16_t port) noexcept {
    // Zeroed as a whole, so the bytes beyond the sockaddr_in6 are defined when the storage is
    // copied.
    sockaddr_storage storage{};
    auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
    six->sin6_family = AF_INET6;
    six->sin6_port = htons(port);
    six->sin6_flowinfo = 0;
    six->sin6_addr = mappedIn6Addr(ipv4HostOrder);
    six->sin6_scope_id = 0;
    return storage;
}

sockaddr_storage toIPv6Sockaddr(const sockaddr_storage& address) noexcept {
    if (address.ss_family == AF_INET) {
        const auto* four = reinterpret_cast<const sockaddr_in*>(&address);
        // mappedSockaddr() takes host-order numbers and converts back itself, so both fields must
        // be swapped here; passing them raw would reverse them on a little-endian machine.
        return mappedSockaddr(ntohl(four->sin_addr.s_addr), ntohs(four->sin_port));
    }
    return address;
}

std::optional<sockaddr_storage> unmappedSockaddr(const sockaddr_storage& address) noexcept {
    if (address.ss_family == AF_INET) return address;
    if (address.ss_family != AF_INET6) return std::nullopt;
    const auto* six = reinterpret_cast<const sockaddr_in6*>(&address);
    if (!isIPv4Mapped(six->sin6_addr)) return std::nullopt;
    sockaddr_storage storage{};
    auto* four = reinterpret_cast<sockaddr_in*>(&storage);
    four->sin_family = AF_INET;
    four->sin_port = six->sin6_port;
    // The last four bytes of the mapped form are the IPv4 address, already in network order like
    // the port above, so neither is swapped.
    std::memcpy(&four->sin_addr.s_addr, six->sin6_addr.s6_addr + 12, 4);
    return storage;
}

socklen_t sockaddrLength(const sockaddr_storage& address) noexcept {
    return address.ss_family == AF_INET6 ? static_cast<socklen_t>(sizeof(sockaddr_in6))
                                         : static_cast<socklen_t>(sizeof(sockaddr_in));
}

PeerKey PeerKey::of(const sockaddr_storage& address) noexcept {
    PeerKey key;
    const sockaddr_storage six = toIPv6Sockaddr(address);
    if (six.ss_family != AF_INET6) return key;  // unknown family: the all-zero key
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&six);
    std::memcpy(key.address, in6->sin6_addr.s6_addr, 16);
    key.port = ntohs(in6->sin6_port);
    // The flow information is left out of the key: datagrams that differ only in it still belong
    // to the same peer.
    key.scope = in6->sin6_scope_id;
    return key;
}

std::size_t PeerKeyHash::operator()(const PeerKey& key) const noexcept {
    // Each step xors a value in and then multiplies, so the order of the bytes counts. The hash
    // covers the same three fields that PeerKey's equality compares, which keeps equal keys on
    // equal hashes; a field added to one must be added to the other.
    std::uint64_t h = 1469598103934665603ULL;
    for (auto b : key.address) {
        h ^= b;
        h *= 1099511628211ULL;
    }
    h ^= key.port;
    h *= 1099511628211ULL;
    h ^= key.scope;
    h *= 1099511628211ULL;
    return static_cast<std::size_t>(h);
}

std::string peerKey(const sockaddr_in6& address) {
    std::string text;
    // The 32 digits, two separators and a five-digit port take 39 characters, leaving 9 for the
    // scope id; a longer id only makes the string grow.
    text.reserve(48);
    static constexpr char kHex[] = "0123456789abcdef";
    for (auto b : address.sin6_addr.s6_addr) {
        // High half first: 0x7F becomes "7f".
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0xF]);
    }
    text += ':';
    text += std::to_string(ntohs(address.sin6_port));
    text += '#';
    text += std::to_string(address.sin6_scope_id);
    return text;
}

std::string peerKeyText(const sockaddr_storage& address) {
    const sockaddr_storage six = toIPv6Sockaddr(address);
    // For a family other than the two IP ones this stays zeroed, and the text is 32 zeros followed
    // by ":0#0".
    sockaddr_in6 in6{};
    if (six.ss_family == AF_INET6) std::memcpy(&in6, &six, sizeof(in6));
    return peerKey(in6);
}

std::string numericHostPort(const sockaddr_storage& address) {
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return "unknown";
    std::array<char, 1025> host{};
    std::array<char, 32> service{};
    // The numeric flags keep getnameinfo from looking up names, so no call waits on a name server.
    const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&address), sockaddrLength(address), host.data(),
                               host.size(), service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV);
    if (rc != 0) return "unknown";
    return std::string(host.data()) + ":" + service.data();
}

std::optional<sockaddr_storage> sockaddrFromHostPort(std::string_view host, std::uint16_t port) {
    // inet_pton needs a terminated string, which a string_view doesn't promise.
    const std::string text(host);
    sockaddr_storage storage{};
    auto* four = reinterpret_cast<sockaddr_in*>(&storage);
    if (inet_pton(AF_INET, text.c_str(), &four->sin_addr) == 1) {
        four->sin_family = AF_INET;
        four->sin_port = htons(port);
        return storage;
    }
    // Starts again from zero, since the IPv6 view overlaps the bytes the IPv4 attempt was given to
    // write to.
    storage = {};
    auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET6, text.c_str(), &six->sin6_addr) == 1) {
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(port);
        return storage;
    }
    return std::nullopt;
}

std::uint16_t sockaddrPort(const sockaddr_storage& address) noexcept {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

}  // namespace velvane::network
