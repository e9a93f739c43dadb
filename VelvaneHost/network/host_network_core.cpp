// Lifecycle, listener, receive path and peer connections of the network core.
#include "network/host_network_core.h"

#include "network/bonjour_publisher.h"

#include <cstring>

namespace velvane::network {

using protocol::Uuid;
using protocol::VelvaneMessage;

std::shared_ptr<HostNetworkCore> HostNetworkCore::create(const HostNetworkEnvironment& environment) {
    return std::shared_ptr<HostNetworkCore>(new HostNetworkCore(environment));
}

HostNetworkCore::HostNetworkCore(const HostNetworkEnvironment& environment)
    : netQueue_(environment.netQueue),
      sendQueue_(environment.sendQueue),
      hostClock_(environment.hostClock),
      wallClock_(environment.wallClock),
      mainQueue_(environment.mainQueue),
      dnsSd_(environment.dnsSd),
      sessionID_(Uuid::random()),
      callbacks_(std::make_shared<const HostNetworkCallbacks>()),
      undecodableLimiter_(std::chrono::seconds(1), environment.hostClock),
      acceptLimiter_(std::chrono::milliseconds(100), environment.hostClock),
      refusedLimiter_(std::chrono::seconds(1), environment.hostClock),
      sendFailedLimiter_(std::chrono::seconds(1), environment.hostClock),
      djRefusedLimiter_(std::chrono::seconds(1), environment.hostClock),
      unknownPeerLimiter_(std::chrono::seconds(1), environment.hostClock),
      peerLogOverflowLimiter_(std::chrono::seconds(1), environment.hostClock) {}

HostNetworkCore::~HostNetworkCore() {
    std::shared_ptr<UdpListener> listener;
    std::shared_ptr<UDPSocket> socket;
    std::shared_ptr<BonjourPublisher> bonjour;
    {
        std::lock_guard lock(refsMutex_);
        listener = std::move(listener_);
        socket = std::move(socket_);
        bonjour = std::move(bonjour_);
        fanout_.reset();
    }
    if (listener) listener->stop();
    if (socket) socket->close();
    std::unordered_map<PeerKey, ConnectionPtr, PeerKeyHash> inbound;
    {
        std::lock_guard lock(connectionMutex_);
        inbound.swap(inbound_);
    }
    for (auto& [key, connection] : inbound) connection->cancel();
    // The publisher is created, used and destroyed on the main queue.
    if (bonjour && mainQueue_) {
        mainQueue_->post([bonjour = std::move(bonjour)]() mutable {
            bonjour->stopBonjour();
            bonjour.reset();
        });
    }
}

protocol::VelvaneStreamConfig HostNetworkCore::streamConfig() const {
    std::lock_guard lock(streamConfigMutex_);
    return streamConfig_;
}

void HostNetworkCore::setCallbacks(HostNetworkCallbacks callbacks) {
    auto fresh = std::make_shared<const HostNetworkCallbacks>(std::move(callbacks));
    std::lock_guard lock(callbacksMutex_);
    callbacks_.swap(fresh);
}

std::shared_ptr<const HostNetworkCallbacks> HostNetworkCore::callbacks() const {
    std::lock_guard lock(callbacksMutex_);
    return callbacks_;
}

void HostNetworkCore::log(const std::string& line) const {
    const auto cb = callbacks();
    if (cb->onLog) cb->onLog(line);
}

void HostNetworkCore::logLimited(platform::RateLimiter& limiter, const std::string& line) const {
    const std::uint64_t admitted = limiter.admit();
    if (admitted == 0) return;
    logWithSuppressed(line, admitted - 1);
}

void HostNetworkCore::logWithSuppressed(const std::string& line, std::uint64_t suppressed) const {
    if (suppressed > 0) {
        log(line + " suppressed=" + std::to_string(suppressed));
    } else {
        log(line);
    }
}

protocol::ChannelMask HostNetworkCore::liveMask() const {
    if (lastAnnouncedLive_) return *lastAnnouncedLive_;
    const auto cb = callbacks();
    return cb->channelsLive ? cb->channelsLive() : 0;
}

std::optional<UDPSocketError> HostNetworkCore::start(const HostNetworkStartOptions& options) {
    if (started_.exchange(true)) {
        // A core serves one party; the engine builds a new one for the next.
        return UDPSocketError{UDPSocketErrorKind::openFailed, EALREADY};
    }

    UDPSocketOptions listenOptions;
    listenOptions.port = options.port;
    listenOptions.bindAddress = options.bindAddress;
    listenOptions.allowIPv6 = options.allowIPv6;
    listenOptions.role = UDPSocketRole::listening;
    auto listening = UDPSocket::open(listenOptions);
    if (!listening.socket) return listening.error;

    std::weak_ptr<HostNetworkCore> weak = weak_from_this();
    UdpListener::Handlers handlers;
    handlers.onDatagram = [weak](ReceivedDatagram& datagram) {
        if (auto self = weak.lock()) self->receiveDatagram(datagram);
    };
    handlers.onFailed = [weak](int error) {
        if (auto self = weak.lock()) self->listenerFailed(error);
    };
    auto listener = std::make_shared<UdpListener>(listening.socket, netQueue_, hostClock_, std::move(handlers));
    if (!listener->start(kListenerReadyTimeout)) {
        listener->stop();
        return UDPSocketError{UDPSocketErrorKind::bindFailed, kListenerNotReadyCode};
    }

    UDPSocketOptions sendOptions;
    sendOptions.port = 0;
    if (options.bindAddress) {
        sendOptions.bindAddress = options.bindAddress;
        if (sendOptions.bindAddress->ss_family == AF_INET6) {
            reinterpret_cast<sockaddr_in6*>(&*sendOptions.bindAddress)->sin6_port = 0;
        } else {
            reinterpret_cast<sockaddr_in*>(&*sendOptions.bindAddress)->sin_port = 0;
        }
    }
    sendOptions.allowIPv6 = options.allowIPv6;
    sendOptions.role = UDPSocketRole::sendOnly;
    auto sending = UDPSocket::open(sendOptions);
    if (!sending.socket) {
        // Nothing of a failed start stays open: no listener keeps answering guests.
        listener->stop();
        return sending.error;
    }

    auto fanout = AudioFanout::create(sending.socket, sendQueue_, hostClock_);
    fanout->setSendUnicast([weak, socket = sending.socket](std::span<const std::uint8_t> datagram,
                                                            const sockaddr_storage& to) -> ssize_t {
        auto self = weak.lock();
        if (!self) return -1;
        if (auto connection = self->connectionFor(to)) {
            (void)connection->send(datagram);
            return static_cast<ssize_t>(datagram.size());
        }
        return socket->send(datagram, to);
    });

    const std::uint16_t port = listener->port();
    {
        std::lock_guard lock(refsMutex_);
        socket_ = sending.socket;
        listener_ = listener;
        fanout_ = fanout;
    }
    port_.store(port);
    running_.store(true);

    if (options.publish && mainQueue_ && dnsSd_) {
        const std::string name = options.name;
        mainQueue_->post([weak, name, port] {
            auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<BonjourPublisher> publisher;
            {
                // Checked under the lock stop() takes to find the publisher: either stop sees
                // the publisher and posts its stop after this, or this sees the core stopped.
                std::lock_guard lock(self->refsMutex_);
                if (!self->running_.load()) return;
                if (!self->bonjour_) {
                    self->bonjour_ = std::make_shared<BonjourPublisher>(*self->mainQueue_, *self->dnsSd_, self->sessionID_);
                    self->bonjour_->onAdvertisedName = [weak](const std::string& advertised) {
                        auto core = weak.lock();
                        if (!core) return;
                        const auto cb = core->callbacks();
                        if (cb->onAdvertisedName) cb->onAdvertisedName(advertised);
                    };
                    self->bonjour_->onLog = [weak](const std::string& line) {
                        if (auto core = weak.lock()) core->log(line);
                    };
                    self->bonjour_->onStatus = [weak](const BonjourStatus& status) {
                        auto core = weak.lock();
                        if (!core) return;
                        const auto cb = core->callbacks();
                        if (cb->onBonjourStatus) cb->onBonjourStatus(status);
                    };
                }
                publisher = self->bonjour_;
            }
            publisher->beginBonjour(name, port);
        });
    }

    const auto cb = callbacks();
    if (cb->onListen) cb->onListen(port);
    log("udp listen port=" + std::to_string(port) + " session=" + sessionID_.upperText() + " listener=nwconnection");
    // The first rebuild runs where the tables live, after any datagram already taken in.
    onNetQueue([](HostNetworkCore& self) { self.rebuildDestinations(); });
    return std::nullopt;
}

void HostNetworkCore::stop() {
    running_.store(false);

    std::shared_ptr<UdpListener> listener;
    std::shared_ptr<UDPSocket> socket;
    std::shared_ptr<BonjourPublisher> bonjour;
    {
        std::lock_guard lock(refsMutex_);
        listener = listener_;
        bonjour = bonjour_;
    }
    if (bonjour && mainQueue_) {
        mainQueue_->post([bonjour] { bonjour->stopBonjour(); });
    }
    // The reader is stopped first, so no datagram opens a connection after the tables empty.
    if (listener) listener->stop();

    std::vector<ConnectionPtr> connections;
    netQueue_.sync([this, &connections] {
        {
            std::lock_guard lock(connectionMutex_);
            connections.reserve(inbound_.size());
            for (auto& [key, connection] : inbound_) connections.push_back(connection);
            inbound_.clear();
            connectionByGuest_.clear();
            connectionByPeer_.clear();
        }
        djIDs_.clear();
        djAddresses_.clear();
        djLastHeardNs_.clear();
        djReassemblers_.clear();
        loggedFirstAudio_.clear();
        lastAnnouncedLive_.reset();
        lastAnnouncedRequests_.reset();
    });
    for (auto& connection : connections) connection->cancel();

    {
        std::lock_guard lock(refsMutex_);
        socket = std::move(socket_);
        listener_.reset();
        fanout_.reset();
    }
    // Closing waits for any send in flight on another thread; later sends fail cleanly.
    if (socket) socket->close();
}

// --- Receive path (network queue) ---

void HostNetworkCore::receiveDatagram(ReceivedDatagram& datagram) {
    if (!running_.load()) return;
    const PeerKey key = PeerKey::of(datagram.from);
    ConnectionPtr connection;
    {
        std::lock_guard lock(connectionMutex_);
        auto it = inbound_.find(key);
        if (it != inbound_.end() && it->second->isUsable()) connection = it->second;
    }
    if (!connection) connection = acceptConnection(datagram.from);
    if (!connection) return;
    connection->lastHeardNs = datagram.receivedNs;
    rememberPeer(connection);

    const auto messages = VelvaneMessage::decodeAll(datagram.bytes);
    if (messages.empty()) {
        if (datagram.bytes.size() > 7) {
            logLimited(undecodableLimiter_, "udp drop undecodable " + std::to_string(datagram.bytes.size()) +
                                                "B endpoint=" + numericHostPort(datagram.from));
        }
        return;
    }
    for (const auto& message : messages) dispatchInbound(message, datagram.receivedNs, datagram.from, connection);
}

HostNetworkCore::ConnectionPtr HostNetworkCore::acceptConnection(const sockaddr_storage& from) {
    std::shared_ptr<UDPSocket> listening;
    {
        std::lock_guard lock(refsMutex_);
        if (listener_) listening = listener_->socket();
    }
    if (!listening) return nullptr;

    ConnectionPtr evicted;
    ConnectionPtr connection;
    {
        std::lock_guard lock(connectionMutex_);
        if (inbound_.size() >= HostNetworkLimits::kMaxConnections) {
            // Full: the peer heard from longest ago makes room.
            auto oldest = inbound_.begin();
            for (auto it = inbound_.begin(); it != inbound_.end(); ++it) {
                if (it->second->lastHeardNs < oldest->second->lastHeardNs) oldest = it;
            }
            evicted = oldest->second;
        }
        connection = std::make_shared<PeerConnection>(nextConnectionIdentity_++, from, listening);
    }
    if (evicted) {
        evicted->cancel();
        dropConnection(evicted);
    }
    {
        std::lock_guard lock(connectionMutex_);
        inbound_[connection->key()] = connection;
    }
    connection->markReady();
    rememberPeer(connection);
    logLimited(acceptLimiter_, "listener accept " + connection->endpointText());
    return connection;
}

void HostNetworkCore::listenerFailed(int error) {
    std::vector<ConnectionPtr> connections;
    {
        std::lock_guard lock(connectionMutex_);
        for (auto& [key, connection] : inbound_) connections.push_back(connection);
    }
    const std::string reason = std::strerror(error);
    for (auto& connection : connections) {
        connection->markFailed();
        log("listener connection failed " + reason);
        dropConnection(connection);
    }
}

void HostNetworkCore::dropConnection(const ConnectionPtr& connection) {
    std::lock_guard lock(connectionMutex_);
    auto it = inbound_.find(connection->key());
    if (it != inbound_.end() && it->second == connection) inbound_.erase(it);
    std::erase_if(connectionByGuest_, [&](const auto& entry) { return entry.second == connection; });
    std::erase_if(connectionByPeer_, [&](const auto& entry) { return entry.second == connection; });
}

void HostNetworkCore::rememberPeer(const ConnectionPtr& connection) {
    // One binary key covers both the IPv4 and the IPv4-mapped form of an address.
    std::lock_guard lock(connectionMutex_);
    connectionByPeer_[connection->key()] = connection;
}

void HostNetworkCore::sweepConnections(platform::HostNanos now) {
    std::vector<ConnectionPtr> idle;
    {
        std::lock_guard lock(connectionMutex_);
        for (auto& [key, connection] : inbound_) {
            if (now > connection->lastHeardNs &&
                now - connection->lastHeardNs > static_cast<platform::HostNanos>(HostNetworkLimits::kConnectionIdleNs)) {
                idle.push_back(connection);
            }
        }
    }
    for (auto& connection : idle) {
        connection->cancel();
        dropConnection(connection);
    }
}

HostNetworkCore::TableSizes HostNetworkCore::tableSizes() const {
    TableSizes sizes;
    sizes.guests = guests_.size();
    {
        std::lock_guard lock(connectionMutex_);
        sizes.connections = inbound_.size();
        sizes.connectionsByGuest = connectionByGuest_.size();
        sizes.connectionsByPeer = connectionByPeer_.size();
    }
    sizes.djs = djIDs_.size();
    sizes.djAddresses = djAddresses_.size();
    sizes.reassemblers = djReassemblers_.size();
    sizes.kickCooldown = kickCooldown_.kickedAt().size();
    sizes.perIDLimiters = kickResentNs_.size() + lastReplayNs_.size() + peerLogLimits_.size();
    return sizes;
}

bool HostNetworkCore::isDJ(const Uuid& id) const { return djIDs_.contains(id); }

std::optional<HostGuestRecord> HostNetworkCore::guestRecord(const Uuid& id) const {
    for (const auto& record : guests_) {
        if (record.id == id) return record;
    }
    return std::nullopt;
}

std::optional<Uuid> HostNetworkCore::djIDForConnectionOf(const sockaddr_storage& peer) const {
    ConnectionPtr connection;
    {
        std::lock_guard lock(connectionMutex_);
        auto it = inbound_.find(PeerKey::of(peer));
        if (it != inbound_.end()) connection = it->second;
    }
    if (!connection) return std::nullopt;
    return djIDForConnection(connection);
}

}  // namespace velvane::network
