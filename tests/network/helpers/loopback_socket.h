#pragma once
// A plain UDP socket on the loopback address, for tests that hold or probe a port themselves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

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

// Makes a socket bound to 127.0.0.1 answer as a closed port: tied to its own address, it takes
// no peer's datagrams (each is refused with the report a closed port gives), yet its port stays
// this test's. A port given up while a test means to open it again could meanwhile be bound by
// another test program on the machine, and the sockets that share a port take each other's
// datagrams. True when tied.
inline bool refuseAsClosedPort(UDPSocket& socket) {
    const auto self = sockaddrFromHostPort("127.0.0.1", socket.port());
    return self && socket.connect(*self).ok();
}

// The bytes that wait unread in this process's UDP sockets whose local port `counted` takes
// (leave out the sockets the test drains itself), from the kernel's socket tables. A test on
// virtual time waits for this to be 0 before it moves the clock, so a reader thread that a busy
// machine runs late still takes its datagram before the timers that judge it.
inline std::uint64_t unreadDatagramBytes(const std::function<bool(std::uint16_t port)>& counted) {
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::uint64_t unread = 0;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            // sl local(address:port) remote st tx_queue:rx_queue tr:when retrnsmt uid timeout inode ...
            std::istringstream row(line);
            std::string sl, local, remote, st, queues, timer, retransmits, uid, timeout, inode;
            if (!(row >> sl >> local >> remote >> st >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
                continue;
            }
            if (inodes.count(inode) == 0) continue;
            const auto port = static_cast<std::uint16_t>(std::stoul(local.substr(local.rfind(':') + 1), nullptr, 16));
            if (!counted(port)) continue;
            unread += std::stoull(queues.substr(queues.find(':') + 1), nullptr, 16);
        }
    }
    return unread;
}

}  // namespace velvane::network::testing
