#pragma once
// A plain UDP socket on the loopback address, for tests that hold or probe a port themselves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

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

}  // namespace velvane::network::testing
