#pragma once
// The host's UDP sockets: the raw send socket of a party (opened on a port the system
// chooses, used by the fan-out and the core for addresses without a peer connection) and the
// listening socket that every guest and DJ datagram arrives on and every reply leaves from.
//
// Both are dual-stack AF_INET6 sockets (IPv4 peers in IPv4-mapped form); where the system has
// IPv6 disabled the socket falls back to AF_INET, and IPv4-mapped destinations are sent to
// their plain IPv4 form.
//
// The send-only and listening sockets ask for their errors (IP_RECVERR, IPV6_RECVERR): a
// datagram the network interface's full queue drops fails its send with ENOBUFS instead of
// vanishing, and a peer's ICMP report (a closed port, an unreachable host) is queued on the
// socket's error queue and fails the socket's next call, whichever datagram that call was
// for; that call sent nothing. Taking a report off the queue while more wait marks the socket
// failed again, so after the queue is read one more call may fail the same way. The datagram
// is then simply tried again: send() does so itself, a batch send's caller does.
//
// Whose reports they are: the listening socket's belong to its reader (the listener), which
// reads them when the socket signals an error and learns from each which peer answered; a
// send on it leaves them queued. The send-only socket has no reader: its sends discard the
// reports, so the queue never fills the receive buffer.
//
// A socket opened in the connected role talks to one peer only (the DJ's link to its host):
// connect() fixes the peer, and the peer-less send() and receive() use it. Such a socket
// reports the ICMP errors of its peer (ECONNREFUSED once nothing listens there any more,
// EHOSTUNREACH, ENETUNREACH) from its next receive.
//
// The descriptor is owned: send() and receive() hold a shared lock while they use it and
// close() takes the lock exclusively, so once close() returns no call can reach the closed
// descriptor number (which the system may already have handed to another file). send() and
// receive() are safe on any thread, concurrently; close() may be called from any thread and
// again without effect.

#include "network/socket_address.h"
#include "platform/mutex.h"
#include "platform/status.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace velvane::network {

enum class UDPSocketErrorKind {
    bindFailed,
    openFailed,
    alreadyUsed,  // the network core served its party already: a new party needs a new core
};

struct UDPSocketError {
    UDPSocketErrorKind kind = UDPSocketErrorKind::openFailed;
    int code = 0;  // errno for bindFailed (60 when the listener did not become ready)

    // "UDP bind failed (<code>)", "Could not open a UDP socket", or for alreadyUsed a sentence
    // saying the core served its party already.
    [[nodiscard]] std::string description() const;
    friend bool operator==(const UDPSocketError&, const UDPSocketError&) = default;
};

// The listener's own "did not become ready in time" code.
inline constexpr int kListenerNotReadyCode = 60;

// An error a peer's ICMP report leaves pending on an unconnected socket that asks for its
// errors: the socket's next call fails with it, whatever that call was for.
[[nodiscard]] bool isPeerErrorReport(int error) noexcept;

// One report read off a socket's error queue.
struct SocketErrorReport {
    sockaddr_storage destination{};  // where the datagram it is about went (AF_INET6 on a dual-stack socket)
    int error = 0;                   // ECONNREFUSED for a closed port, EHOSTUNREACH, ...
    bool fromPeer = false;           // an ICMP answer from the network, not a local error
};

// The report says nobody takes datagrams at its destination: a closed port (ECONNREFUSED) or an
// unreachable host or network, as the network answered.
[[nodiscard]] bool isUnreachableReport(const SocketErrorReport& report) noexcept;

enum class UDPSocketRole {
    sendOnly,   // the raw send socket: address and port reuse, 4 MiB buffers, 200 ms receive time-out, errors
    listening,  // the listener: address reuse, 4 MiB buffers, non-blocking, errors
    connected,  // one peer, fixed by connect(): no reuse, the system's buffers, non-blocking
};

struct UDPSocketOptions {
    std::uint16_t port = 0;  // 0: the system chooses
    // The local address to bind; any address when absent. An IPv4 address is bound in its
    // mapped form on a dual-stack socket.
    std::optional<sockaddr_storage> bindAddress;
    // False opens an AF_INET socket directly, as on a system with IPv6 disabled.
    bool allowIPv6 = true;
    UDPSocketRole role = UDPSocketRole::sendOnly;
};

class UDPSocket {
public:
    // A destination in the form this socket's family takes, ready for the system calls.
    struct KernelAddress {
        sockaddr_storage address{};
        socklen_t length = 0;
    };

    [[nodiscard]] static platform::Result<std::shared_ptr<UDPSocket>, UDPSocketError> open(
        const UDPSocketOptions& options);
    ~UDPSocket();
    UDPSocket(const UDPSocket&) = delete;
    UDPSocket& operator=(const UDPSocket&) = delete;

    // The bound local port, host byte order.
    [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
    // AF_INET6, or AF_INET for the IPv4 fallback.
    [[nodiscard]] int family() const noexcept { return family_; }
    [[nodiscard]] bool isOpen() const;

    // Sends one datagram; when a peer's error report fails the call, tries again (a few
    // times: reports keep arriving), discarding the reports first on a send-only socket. The
    // byte count, or -1 with errno set (EBADF once closed, EAFNOSUPPORT for a native IPv6
    // destination on an IPv4 socket, ENOBUFS when the interface's queue is full).
    [[nodiscard]] ssize_t send(std::span<const std::uint8_t> bytes, const sockaddr_storage& destination) const;

    // Fixes the one peer of a connected-role socket (IPv4-mapped peers are taken in this
    // socket's form). Fails with the errno: EAFNOSUPPORT for a native IPv6 peer on an IPv4
    // socket, EBADF once closed, or what the system's connect reports.
    [[nodiscard]] platform::Status connect(const sockaddr_storage& peer);

    // Sends one datagram to the connected peer without blocking. The byte count, or -1 with
    // errno set (EAGAIN when the send buffer is full, EDESTADDRREQ before connect, EBADF once
    // closed, or a pending ICMP error of the peer such as ECONNREFUSED).
    [[nodiscard]] ssize_t send(std::span<const std::uint8_t> bytes) const;

    // The destination as this socket sends to it; none when this socket cannot reach it (a
    // native IPv6 destination on an IPv4 socket).
    [[nodiscard]] std::optional<KernelAddress> kernelAddress(const sockaddr_storage& destination) const noexcept;

    // Sends prepared messages (sendmmsg) without blocking. The number sent, counted from the
    // first, or -1 with errno for the first (EAGAIN when the send buffer is full, ENOBUFS when
    // the interface's queue is full, or a peer's error report: the first message was not
    // sent and may be tried again; a send-only socket discards the reports first). A report
    // arriving while the batch goes out ends it early: the count is then short, and the
    // message after the last one sent failed for nothing of its own.
    [[nodiscard]] int sendBatch(std::span<mmsghdr> messages) const;

    // Reads error reports queued on the socket into `out`, oldest first, without blocking;
    // returns how many (fewer than out.size() once the queue is empty).
    std::size_t takeErrorReports(std::span<SocketErrorReport> out) const;
    // Reads and drops the error reports queued on the socket (at most 4096); returns how many
    // there were.
    int discardErrorReports() const;

    // Waits up to timeoutMs for room in the send buffer. Positive when there is room, 0 on
    // time-out, -1 with errno set (EBADF once closed).
    [[nodiscard]] int waitWritable(int timeoutMs) const;

    // The send buffer the system granted, in bytes (what SO_SNDBUF reads back); -1 once closed.
    [[nodiscard]] int sendBufferBytes() const;

    // Reads one waiting datagram without blocking (listening sockets). The byte count (the
    // datagram's full length, MSG_TRUNC), or -1 with errno set (EAGAIN when none waits).
    [[nodiscard]] ssize_t receive(std::span<std::uint8_t> buffer, sockaddr_storage& from) const;

    // Reads one waiting datagram from the connected peer without blocking. The byte count
    // (the datagram's full length, MSG_TRUNC), or -1 with errno set: EAGAIN when none waits,
    // ECONNREFUSED, EHOSTUNREACH or ENETUNREACH after an ICMP error of the peer.
    [[nodiscard]] ssize_t receive(std::span<std::uint8_t> buffer) const;

    // Waits up to timeoutMs for a datagram or for wakeFd to become readable. Returns the poll
    // revents of the socket (0 on time-out or wake), or -1 with errno set; -1 with EBADF once
    // closed.
    [[nodiscard]] int waitReadable(int wakeFd, int timeoutMs) const;

    void close();

private:
    UDPSocket(int fd, int family, std::uint16_t port, UDPSocketRole role)
        : fd_(fd), family_(family), port_(port), role_(role) {}
    // The destination as this socket's family needs it; false when it cannot be reached.
    [[nodiscard]] bool convertDestination(const sockaddr_storage& destination, sockaddr_storage& out) const noexcept;
    // Runs call(fd) under the shared lock; EBADF once closed. The call's errno survives the
    // unlock.
    template <typename Call>
    ssize_t withOpenFd(Call call) const;

    mutable platform::SharedMutex mutex_;
    int fd_ VELVANE_GUARDED_BY(mutex_) = -1;
    const int family_;
    const std::uint16_t port_;
    const UDPSocketRole role_;
};

}  // namespace velvane::network
