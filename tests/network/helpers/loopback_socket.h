#pragma once
// A plain UDP socket on the loopback address, for tests that hold or probe a port themselves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "network/socket_address.h"
#include "network/udp_socket.h"

namespace velvane::network::testing {

// Binds 127.0.0.1:port (0: the system chooses) without address reuse, so it fails while any
// socket holds the port. The descriptor, which the caller closes, or -1.
inline int exclusiveLoopbackSocket(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when no socket holds 127.0.0.1:port (an exclusive bind succeeds and is closed again).
inline bool loopbackPortIsFree(std::uint16_t port) {
    const int fd = exclusiveLoopbackSocket(port);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A host-side listening UDPSocket on 127.0.0.1:port (0: the system chooses), IPv4 only, as the
// network core opens its own; null when it cannot be opened.
inline std::shared_ptr<UDPSocket> loopbackListener(std::uint16_t port) {
    UDPSocketOptions options;
    options.bindAddress = sockaddrFromHostPort("127.0.0.1", 0);
    options.port = port;
    options.allowIPv6 = false;
    options.role = UDPSocketRole::listening;
    auto opened = UDPSocket::open(options);
    return opened.ok() ? *opened : nullptr;
}

}  // namespace velvane::network::testing
