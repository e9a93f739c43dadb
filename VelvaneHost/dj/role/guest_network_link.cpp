#include "dj/role/guest_network_link.h"

#include <netdb.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "network/socket_address.h"
#include "network/udp_socket.h"
#include "platform/system_log.h"

namespace velvane::dj {

namespace {

constexpr std::size_t kReceiveBufferBytes = 65536;
// Waiting for the previous connection's port: at most 20 × 10 ms.
constexpr int kPortReuseTries = 20;
constexpr auto kPortReuseWait = std::chrono::milliseconds(10);

std::string errnoText(int code) {
    char buffer[128];
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    return strerror_r(code, buffer, sizeof(buffer));
}

}  // namespace

std::string_view text(DJLinkState state) noexcept {
    switch (state) {
    case DJLinkState::preparing: return "preparing";
    case DJLinkState::ready: return "ready";
    case DJLinkState::failed: return "failed";
    case DJLinkState::cancelled: return "cancelled";
    }
    return "preparing";
}

std::string DJLinkEndpoint::text() const { return host + ":" + std::to_string(port); }

bool isTransientReceiveError(int code) noexcept {
    return code == ECONNREFUSED || code == EHOSTUNREACH || code == ENETUNREACH;
}

// What posted events need of the link: the callbacks and which connection is current. Held
// strongly by the link and weakly by every posted event.
struct GuestNetworkLink::Shared {
    explicit Shared(Callbacks c) : callbacks(std::move(c)) {}
    const Callbacks callbacks;
    std::atomic<bool> closed{false};  // the owner is going: events do nothing
    std::atomic<LinkConnectionID> currentID{0};
    std::atomic<std::uint16_t> localPort{0};  // of the last connection that opened, 0 before
};

// One connection: its socket, wake-up descriptor and receive thread. The socket is set under
// socketMutex once connected and taken out and closed when the thread ends; the socket guards
// its own descriptor, so a send holding a copy never reaches a closed or reused number.
struct GuestNetworkLink::Connection {
    Connection(LinkConnectionID id_, DJLinkEndpoint endpoint_, platform::TaskQueue& queue_,
               std::weak_ptr<Shared> shared_)
        : id(id_), endpoint(std::move(endpoint_)), queue(queue_), shared(std::move(shared_)),
          wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Connection() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void cancel() {
        cancelled.store(true);
        if (wakeFd >= 0) {
            const std::uint64_t one = 1;
            (void)::write(wakeFd, &one, sizeof(one));
        }
    }

    void send(std::span<const std::uint8_t> bytes) {
        std::shared_ptr<network::UDPSocket> target;
        {
            platform::MutexLock lock(socketMutex);
            target = socket;
        }
        if (target) (void)target->send(bytes);
    }

    // The link's shared state while the link is open; none once it closed or went.
    static std::shared_ptr<Shared> openLink(const std::weak_ptr<Shared>& weak) {
        auto strong = weak.lock();
        return strong && !strong->closed.load() ? strong : nullptr;
    }

    void postLog(std::string line) {
        queue.post([weak = shared, line = std::move(line)] {
            auto strong = openLink(weak);
            if (strong && strong->callbacks.onLog) strong->callbacks.onLog(line);
        });
    }

    void postState(DJLinkState state, std::optional<platform::Error> error = std::nullopt) {
        queue.post([weak = shared, id = id, state, error = std::move(error)] {
            auto strong = openLink(weak);
            if (!strong || !strong->callbacks.onState) return;
            strong->callbacks.onState(DJLinkStateEvent{state, id, strong->currentID.load() == id, error});
        });
    }

    void postReceiveError(platform::Error error) {
        queue.post([weak = shared, id = id, error = std::move(error)] {
            auto strong = openLink(weak);
            if (strong && strong->callbacks.onReceiveError) strong->callbacks.onReceiveError(error, id);
        });
    }

    // The log line and the delivery travel as one task, so a connection replaced before the
    // task runs delivers nothing.
    void postDatagram(std::vector<std::uint8_t> bytes) {
        queue.post([weak = shared, id = id, bytes = std::move(bytes), where = peerText] {
            auto strong = openLink(weak);
            if (!strong) return;
            if (strong->callbacks.onLog) {
                strong->callbacks.onLog("link recv " + std::to_string(bytes.size()) + "B endpoint=" + where);
            }
            if (strong->currentID.load() != id) return;
            if (strong->callbacks.onDatagram) strong->callbacks.onDatagram(bytes, id);
        });
    }

    // Resolves and connects; the connected socket, or none after posting failed.
    std::shared_ptr<network::UDPSocket> open() {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_protocol = IPPROTO_UDP;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(endpoint.port);
        const int lookup = getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found);
        if (lookup != 0 || !found) {
            const std::string reason = lookup == EAI_SYSTEM ? errnoText(errno) : gai_strerror(lookup);
            postLog("link resolve failed endpoint=" + endpoint.text() + " error=" + reason);
            postState(DJLinkState::failed, platform::Error{"Could not find the host " + endpoint.text(), lookup});
            if (found) freeaddrinfo(found);
            return nullptr;
        }
        sockaddr_storage peer{};
        std::memcpy(&peer, found->ai_addr, found->ai_addrlen);
        freeaddrinfo(found);

        network::UDPSocketOptions options;
        options.allowIPv6 = false;  // the host is reached over IPv4
        options.role = network::UDPSocketRole::connected;
        // A reconnect speaks from the local port of the previous connection: the host knows a
        // DJ by its address and lets a new address take over a DJ's id only after the old one
        // has gone quiet, which would outlast the DJ's seat. The previous socket closes as its
        // thread ends, just after the cancel that replaced it: wait for the port a little, then
        // take any port.
        const auto strong = shared.lock();
        const std::uint16_t previousPort = strong ? strong->localPort.load() : 0;
        std::shared_ptr<network::UDPSocket> reused;
        if (previousPort != 0) {
            network::UDPSocketOptions same = options;
            same.port = previousPort;
            for (int tries = 0; tries < kPortReuseTries && !cancelled.load(); ++tries) {
                auto attempt = network::UDPSocket::open(same);
                if (attempt) {
                    reused = std::move(attempt.value());
                    break;
                }
                if (attempt.error().code != EADDRINUSE) break;
                std::this_thread::sleep_for(kPortReuseWait);
            }
        }
        auto opened = reused ? platform::Result<std::shared_ptr<network::UDPSocket>, network::UDPSocketError>(reused)
                             : network::UDPSocket::open(options);
        if (!opened) {
            postState(DJLinkState::failed, platform::Error{opened.error().description(), opened.error().code});
            return nullptr;
        }
        auto connected = std::move(opened.value());
        if (auto status = connected->connect(peer); !status) {
            const int error = status.error().code;
            connected->close();
            postLog("link connect failed endpoint=" + endpoint.text() + " error=" + errnoText(error));
            postState(DJLinkState::failed, platform::Error{"Could not reach the host: " + errnoText(error), error});
            return nullptr;
        }
        peerText = network::numericHostPort(peer);
        if (strong) strong->localPort.store(connected->port());
        return connected;
    }

    void run() {
        pthread_setname_np(pthread_self(), "dj.link");
        if (auto connected = open()) {
            {
                platform::MutexLock lock(socketMutex);
                socket = connected;
            }
            if (!cancelled.load()) {
                postState(DJLinkState::ready);
                receiveLoop(*connected);
            }
            {
                platform::MutexLock lock(socketMutex);
                socket.reset();
            }
            // Waits for sends still holding the socket; later ones fail with EBADF.
            connected->close();
        }
        if (cancelled.load()) postState(DJLinkState::cancelled);
        finished.store(true);
    }

    void receiveLoop(const network::UDPSocket& connected) {
        std::vector<std::uint8_t> buffer(kReceiveBufferBytes);
        platform::RateLimiter transientLog(std::chrono::seconds(1));
        while (!cancelled.load()) {
            // Without a wake-up descriptor, cancel is noticed within 200 ms instead. This thread
            // alone closes the socket, after the wait, so the descriptor stays valid during it.
            const int revents = connected.waitReadable(wakeFd, wakeFd >= 0 ? -1 : 200);
            if (revents < 0) {
                if (errno == EINTR) continue;
                const int error = errno;
                reportFatal(error);
                return;
            }
            if (cancelled.load()) return;
            if (revents == 0) continue;
            // Drain what is waiting; the socket reads never block.
            for (;;) {
                const ssize_t n = connected.receive(buffer);
                if (n >= 0) {
                    const auto size = std::min(static_cast<std::size_t>(n), buffer.size());
                    postDatagram(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(size)));
                    continue;
                }
                const int error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK) break;
                if (error == EINTR) continue;
                if (isTransientReceiveError(error)) {
                    if (const auto count = transientLog.admit()) {
                        postLog("link recv error=" + errnoText(error) + " endpoint=" + peerText +
                                " transient, still receiving count=" + std::to_string(count));
                    }
                    continue;
                }
                reportFatal(error);
                return;
            }
        }
    }

    void reportFatal(int error) {
        platform::Error failure{"Receive failed: " + errnoText(error), error};
        postLog("link recv error=" + errnoText(error) + " endpoint=" + peerText);
        postReceiveError(failure);
        postState(DJLinkState::failed, std::move(failure));
    }

    const LinkConnectionID id;
    const DJLinkEndpoint endpoint;
    platform::TaskQueue& queue;
    const std::weak_ptr<Shared> shared;
    const int wakeFd;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::string peerText;  // written by the receive thread before it posts ready, read only by it
    platform::Mutex socketMutex;
    std::shared_ptr<network::UDPSocket> socket VELVANE_GUARDED_BY(socketMutex);
    std::thread thread;
};

GuestNetworkLink::GuestNetworkLink(Callbacks callbacks) : shared_(std::make_shared<Shared>(std::move(callbacks))) {}

GuestNetworkLink::~GuestNetworkLink() { close(); }

void GuestNetworkLink::close() {
    shared_->closed.store(true);
    std::vector<std::shared_ptr<Connection>> connections;
    {
        platform::MutexLock lock(mutex_);
        current_.reset();
        connections.swap(connections_);
    }
    shared_->currentID.store(0);
    for (auto& connection : connections) {
        connection->cancel();
        if (connection->thread.joinable()) connection->thread.join();
    }
}

void GuestNetworkLink::reapFinished() {
    std::erase_if(connections_, [](const std::shared_ptr<Connection>& connection) {
        if (!connection->finished.load()) return false;
        if (connection->thread.joinable()) connection->thread.join();
        return true;
    });
}

LinkConnectionID GuestNetworkLink::connect(const DJLinkEndpoint& endpoint, platform::TaskQueue& queue) {
    platform::MutexLock lock(mutex_);
    if (current_) current_->cancel();
    reapFinished();
    const LinkConnectionID id = nextID_++;
    auto connection = std::make_shared<Connection>(id, endpoint, queue, shared_);
    current_ = connection;
    shared_->currentID.store(id);
    connections_.push_back(connection);
    connection->postLog("link connect endpoint=" + endpoint.text() + " ipv4=true");
    connection->postState(DJLinkState::preparing);
    connection->thread = std::thread([connection] { connection->run(); });
    return id;
}

void GuestNetworkLink::send(std::span<const std::uint8_t> bytes) {
    std::shared_ptr<Connection> connection;
    {
        platform::MutexLock lock(mutex_);
        connection = current_;
    }
    if (connection) connection->send(bytes);
}

void GuestNetworkLink::cancel() {
    platform::MutexLock lock(mutex_);
    if (!current_) return;
    shared_->currentID.store(0);
    current_->cancel();
    current_.reset();
}

LinkConnectionID GuestNetworkLink::currentConnection() const {
    platform::MutexLock lock(mutex_);
    return current_ ? current_->id : 0;
}

}  // namespace velvane::dj
