/*
 * Opens, uses and closes one UDP descriptor on Linux, with its options chosen by role. open()
 * creates, configures and binds the descriptor, then hands it to a shared object. Sends, reads and
 * queries go through withOpenFd, which holds the shared lock and preserves errno; waitReadable
 * instead copies the descriptor and polls without the lock. Destinations pass convertDestination
 * first, so the kernel sees the family the socket was opened with. On a send-only socket, a send
 * failed by a peer's report drains the error queue through takeErrorReports.
 */
#include "network/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace velvane::network {

std::string UDPSocketError::description() const {
    if (kind == UDPSocketErrorKind::openFailed) return "Could not open a UDP socket";
    if (kind == UDPSocketErrorKind::alreadyUsed) {
        return "This party's network was already started once; a new party needs a new one";
    }
    return "UDP bind failed (" + std::to_string(code) + ")";
}

namespace {

void setIntOption(int fd, int level, int name, int value) {
    // A failed option leaves the system default; nothing depends on it.
    (void)setsockopt(fd, level, name, &value, sizeof(value));
}

// How often a single send is tried again after peers' reports failed it: reading the queue
// leaves one more failure behind, and on a busy socket new reports keep coming.
constexpr int kReportRetries = 4;
// The most reports one discard reads, so a stream of them cannot keep the caller there.
constexpr int kDiscardLimit = 4096;

}  // namespace

// Some of these numbers can also come from the call itself: a datagram too large to send fails
// with EMSGSIZE each time. A match therefore allows another try but does not promise success, and
// retries must be bounded.
bool isPeerErrorReport(int error) noexcept {
    // What the system makes of ICMP destination-unreachable, time-exceeded and parameter
    // problems.
    switch (error) {
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENONET:
    case ENOPROTOOPT:
    case EPROTO:
    case EMSGSIZE:
    case EOPNOTSUPP:
    case EACCES: return true;
    default: return false;
    }
}

// A local error can carry the same number, so the origin is checked first. A report without an
// address names no peer and is rejected too.
bool isUnreachableReport(const SocketErrorReport& report) noexcept {
    if (!report.fromPeer || report.destination.ss_family == AF_UNSPEC) return false;
    return report.error == ECONNREFUSED || report.error == EHOSTUNREACH || report.error == ENETUNREACH ||
           report.error == EHOSTDOWN;
}

platform::Result<std::shared_ptr<UDPSocket>, UDPSocketError> UDPSocket::open(const UDPSocketOptions& options) {
    int family = AF_INET6;
    int fd = -1;
    // With allowIPv6 false, fd stays -1 and the fallback below opens the IPv4 socket, so both
    // cases share one path.
    if (options.allowIPv6) fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        // IPv6 disabled (or not wanted): an IPv4 socket still serves IPv4 peers.
        family = AF_INET;
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    }
    if (fd < 0) return platform::fail(UDPSocketError{UDPSocketErrorKind::openFailed, errno});

    const bool connected = options.role == UDPSocketRole::connected;
    // A connected socket keeps its port to itself and the system's buffer sizes.
    if (!connected) setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (options.role == UDPSocketRole::sendOnly) setIntOption(fd, SOL_SOCKET, SO_REUSEPORT, 1);
    // Must be set before bind. With it off, the IPv6 socket also takes IPv4 peers, whatever the
    // system's default is.
    if (family == AF_INET6) setIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    if (!connected) {
        // Errors are reported rather than swallowed: IPv4 (and IPv4-mapped) traffic takes the
        // IPv4 flag, native IPv6 traffic the IPv6 one.
        setIntOption(fd, IPPROTO_IP, IP_RECVERR, 1);
        if (family == AF_INET6) setIntOption(fd, IPPROTO_IPV6, IPV6_RECVERR, 1);
        // The system may grant less than the 4 MiB asked for; sendBufferBytes() reads back what it
        // gave.
        setIntOption(fd, SOL_SOCKET, SO_SNDBUF, 4 * 1024 * 1024);
        setIntOption(fd, SOL_SOCKET, SO_RCVBUF, 4 * 1024 * 1024);
    }
    if (options.role == UDPSocketRole::sendOnly) {
        timeval timeout{0, 200'000};
        (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    } else {
        // The addressed send() passes no MSG_DONTWAIT, so on a listening socket this flag is what
        // makes a full send buffer fail with EAGAIN. A send-only socket stays blocking there,
        // while sendBatch() asks not to wait by itself.
        const int flags = fcntl(fd, F_GETFL, 0);
        (void)fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }

    sockaddr_storage local{};
    bool addressOk = true;
    if (family == AF_INET6) {
        if (options.bindAddress) {
            local = toIPv6Sockaddr(*options.bindAddress);
            addressOk = local.ss_family == AF_INET6;
        } else {
            auto* six = reinterpret_cast<sockaddr_in6*>(&local);
            six->sin6_family = AF_INET6;
            six->sin6_addr = in6addr_any;
        }
        // The port comes from the options and replaces one carried in bindAddress.
        reinterpret_cast<sockaddr_in6*>(&local)->sin6_port = htons(options.port);
    } else {
        if (options.bindAddress) {
            // A native IPv6 address has no plain IPv4 form; local then stays unset and the bind
            // below is skipped.
            auto plain = unmappedSockaddr(*options.bindAddress);
            addressOk = plain.has_value();
            if (plain) local = *plain;
        } else {
            auto* four = reinterpret_cast<sockaddr_in*>(&local);
            four->sin_family = AF_INET;
            four->sin_addr.s_addr = htonl(INADDR_ANY);
        }
        reinterpret_cast<sockaddr_in*>(&local)->sin_port = htons(options.port);
    }
    if (!addressOk || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sockaddrLength(local)) != 0) {
        // Read before the descriptor is closed, since close may change errno. When the address had
        // the wrong family, bind never ran and errno would be stale, so EAFNOSUPPORT is given
        // instead.
        const int error = addressOk ? errno : EAFNOSUPPORT;
        ::close(fd);
        return platform::fail(UDPSocketError{UDPSocketErrorKind::bindFailed, error});
    }

    // With port 0 the system picks the port during bind, so the real number has to be read back.
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    (void)getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    // The constructor is private, which rules out make_shared. From here the object owns the
    // descriptor and its destructor closes it.
    return std::shared_ptr<UDPSocket>(new UDPSocket(fd, family, sockaddrPort(bound), options.role));
}

UDPSocket::~UDPSocket() { close(); }

bool UDPSocket::isOpen() const {
    platform::ReaderLock lock(mutex_);
    return fd_ >= 0;
}

// On failure out may already have been overwritten, so callers use it only after true. For
// example, an IPv4 peer becomes ::ffff:a.b.c.d on an AF_INET6 socket, and that mapped form becomes
// a.b.c.d again on an AF_INET one.
bool UDPSocket::convertDestination(const sockaddr_storage& destination, sockaddr_storage& out) const noexcept {
    if (family_ == AF_INET6) {
        out = toIPv6Sockaddr(destination);
        if (out.ss_family != AF_INET6) return false;
        auto* six = reinterpret_cast<sockaddr_in6*>(&out);
        if (isIPv4Mapped(six->sin6_addr)) {
            // Rebuilt from the plain form: a mapped destination carries no flow label or scope.
            if (auto plain = unmappedSockaddr(out)) out = toIPv6Sockaddr(*plain);
        }
        return true;
    }
    auto plain = unmappedSockaddr(destination);
    if (!plain) return false;
    out = *plain;
    return true;
}

// The error is copied while the lock is held and restored after it is released, because unlocking
// may change errno. On success errno is left alone. The call must not close this socket: close()
// would wait for the shared lock its own thread holds.
template <typename Call>
ssize_t UDPSocket::withOpenFd(Call call) const {
    ssize_t result = -1;
    int error = 0;
    {
        platform::ReaderLock lock(mutex_);
        if (fd_ < 0) {
            error = EBADF;
        } else {
            result = call(fd_);
            if (result < 0) error = errno;
        }
    }
    if (result < 0) errno = error;
    return result;
}

ssize_t UDPSocket::send(std::span<const std::uint8_t> bytes, const sockaddr_storage& destination) const {
    sockaddr_storage target{};
    if (!convertDestination(destination, target)) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    const auto sendOnce = [&](int fd) {
        return ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                        sockaddrLength(target));
    };
    ssize_t result = withOpenFd(sendOnce);
    // Peers' reports failed the call before the datagram was sent.
    for (int tries = 0; result < 0 && isPeerErrorReport(errno) && tries < kReportRetries; ++tries) {
        if (role_ == UDPSocketRole::sendOnly) (void)discardErrorReports();
        result = withOpenFd(sendOnce);
    }
    return result;
}

platform::Status UDPSocket::connect(const sockaddr_storage& peer) {
    sockaddr_storage target{};
    if (!convertDestination(peer, target)) return platform::fail("Address family not supported", EAFNOSUPPORT);
    const ssize_t result = withOpenFd([&](int fd) {
        return static_cast<ssize_t>(
            ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sockaddrLength(target)));
    });
    if (result != 0) {
        const int error = errno;
        return platform::fail("UDP connect failed (" + std::to_string(error) + ")", error);
    }
    return {};
}

// There is no retry here: a pending error of the peer goes straight to the caller, which learns
// from it that the peer is gone.
ssize_t UDPSocket::send(std::span<const std::uint8_t> bytes) const {
    return withOpenFd([&](int fd) { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); });
}

std::optional<UDPSocket::KernelAddress> UDPSocket::kernelAddress(const sockaddr_storage& destination) const noexcept {
    KernelAddress out;
    if (!convertDestination(destination, out.address)) return std::nullopt;
    out.length = sockaddrLength(out.address);
    return out;
}

int UDPSocket::sendBatch(std::span<mmsghdr> messages) const {
    if (messages.empty()) return 0;
    const int sent = static_cast<int>(withOpenFd([&](int fd) {
        return static_cast<ssize_t>(
            ::sendmmsg(fd, messages.data(), static_cast<unsigned>(messages.size()), MSG_DONTWAIT | MSG_NOSIGNAL));
    }));
    // The listening socket's reports are its reader's to read.
    if (sent < 0 && isPeerErrorReport(errno) && role_ == UDPSocketRole::sendOnly) {
        // The caller decides by errno whether to try the batch again, so the send's own error is
        // put back after the queue has been read.
        const int error = errno;
        (void)discardErrorReports();
        errno = error;
    }
    return sent;
}

// The loop usually ends with a recvmsg that fails because the queue is empty. Restoring errno
// hides that failure from callers still handling an earlier one.
std::size_t UDPSocket::takeErrorReports(std::span<SocketErrorReport> out) const {
    const int saved = errno;
    std::size_t count = 0;
    while (count < out.size()) {
        SocketErrorReport& report = out[count];
        report = SocketErrorReport{};
        // The report carries the start of the datagram it is about (cut short here: only the
        // address and the extended error matter).
        std::uint8_t data[64];
        alignas(cmsghdr) std::uint8_t control[256];
        iovec iov{data, sizeof(data)};
        msghdr message{};
        message.msg_name = &report.destination;
        message.msg_namelen = sizeof(report.destination);
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t n =
            withOpenFd([&](int fd) { return ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT); });
        if (n < 0) break;
        // The kernel gave no address, so the family is reset to AF_UNSPEC, which
        // isUnreachableReport() rejects.
        if (message.msg_namelen == 0) report.destination = sockaddr_storage{};
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            const bool ip = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR;
            const bool ip6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR;
            if (!ip && !ip6) continue;
            sock_extended_err extended{};
            // Copied out rather than cast, so the bytes need no particular alignment.
            std::memcpy(&extended, CMSG_DATA(c), sizeof(extended));
            report.error = static_cast<int>(extended.ee_errno);
            report.fromPeer = extended.ee_origin == SO_EE_ORIGIN_ICMP || extended.ee_origin == SO_EE_ORIGIN_ICMP6;
        }
        // A message without an extended error still counts, with error 0 and fromPeer false, since
        // it has left the queue.
        count += 1;
    }
    errno = saved;
    return count;
}

// Reads in batches of 64 until one comes back short: 130 queued reports take reads of 64, 64 and
// 2. With 5000 queued it stops after 64 full batches, 4096 reports, and leaves the rest for a
// later call.
int UDPSocket::discardErrorReports() const {
    std::array<SocketErrorReport, 64> reports;
    int count = 0;
    while (count < kDiscardLimit) {
        const std::size_t n = takeErrorReports(reports);
        count += static_cast<int>(n);
        if (n < reports.size()) break;
    }
    return count;
}

int UDPSocket::waitWritable(int timeoutMs) const {
    return static_cast<int>(withOpenFd([&](int fd) {
        // Holding the shared lock keeps the descriptor ours for the wait; close() waits for it,
        // at most timeoutMs.
        pollfd pfd{fd, POLLOUT, 0};
        const int n = ::poll(&pfd, 1, timeoutMs);
        if (n <= 0) return static_cast<ssize_t>(n);
        // Waking with only an error flag also gives 0, so 0 does not prove that the whole
        // timeoutMs has passed.
        return static_cast<ssize_t>((pfd.revents & POLLOUT) != 0 ? 1 : 0);
    }));
}

int UDPSocket::sendBufferBytes() const {
    return static_cast<int>(withOpenFd([&](int fd) {
        int value = 0;
        socklen_t length = sizeof(value);
        if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &value, &length) != 0) return static_cast<ssize_t>(-1);
        // Linux doubles the size asked for and reports the doubled value, so a fully granted 4 MiB
        // reads back as 8 MiB.
        return static_cast<ssize_t>(value);
    }));
}

// The result can exceed the buffer: a 1500-byte datagram read into 1200 bytes returns 1500 with
// 1200 written. Compare it with buffer.size() before using it as a length. Zero is an empty
// datagram, not an end of stream.
ssize_t UDPSocket::receive(std::span<std::uint8_t> buffer, sockaddr_storage& from) const {
    return withOpenFd([&](int fd) {
        socklen_t length = sizeof(from);
        return ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&from),
                          &length);
    });
}

ssize_t UDPSocket::receive(std::span<std::uint8_t> buffer) const {
    return withOpenFd([&](int fd) { return ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC); });
}

int UDPSocket::waitReadable(int wakeFd, int timeoutMs) const {
    int fd;
    {
        platform::ReaderLock lock(mutex_);
        fd = fd_;
    }
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    // The owner closes the socket only after its reader has stopped waiting here (it wakes the
    // reader through wakeFd and joins it first), so the descriptor read above stays ours.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // A negative wakeFd leaves only the socket to wait for. A signal can end the wait early with
    // -1 and EINTR.
    const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (n < 0) return -1;
    // POLLERR can appear here although only POLLIN was asked for; that is how queued error reports
    // show. A wake is not told apart from a time-out, so the caller checks its own stop condition.
    return fds[0].revents;
}

// Waits for calls that hold the shared lock, including a waitWritable() in progress. Setting fd_
// to -1 makes later calls fail with EBADF and a second close() do nothing.
void UDPSocket::close() {
    platform::WriterLock lock(mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace velvane::network
