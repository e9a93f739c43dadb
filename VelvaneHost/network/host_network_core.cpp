// Lifecycle of the network core: its parts, start and stop, the receive path's entry and the
// publisher's set-up.
#include "network/host_network_core.h"

#include "network/audio_fanout.h"
#include "network/dns_sd_publisher.h"
#include "network/inbound_dispatcher.h"
#include "network/peer_log_limiter.h"
#include "network/peer_table.h"
#include "network/recent_frames.h"
#include "network/replay_ledger.h"
#include "network/udp_listener.h"
#include "network/unreachable_peers.h"

#include <cstring>

namespace velvane::network {

using protocol::Uuid;

// The dispatcher's view of the core.
class HostNetworkCore::DispatchLinks final : public InboundDispatcher::Links {
public:
    explicit DispatchLinks(HostNetworkCore& core) : core_(core) {}
    std::shared_ptr<const HostNetworkCallbacks> callbacks() const override { return core_.callbacks(); }
    protocol::ChannelMask liveMask() const override { return core_.liveMask(); }
    std::optional<HostPlayState> lastPlay() const override {
        RUN_ON(core_.netQueue_);
        return core_.lastPlay_;
    }
    void sendOnConnection(const protocol::VelvaneMessage& message, const ConnectionPtr& connection,
                          const std::optional<sockaddr_storage>& fallback) override {
        core_.sendOnConnection(message, connection, fallback);
    }
    void sendHelloAck(const ConnectionPtr& connection, const sockaddr_storage& sender) override {
        core_.sendHelloAck(connection, sender);
    }
    void joinLive(protocol::VelvaneChannel channel, const protocol::Uuid& guest, bool replay) override {
        core_.joinLive(channel, guest, replay);
    }
    void guestsChanged() override { core_.publishGuestsSnapshot(); }
    void guestJoined(const protocol::Uuid& id) override { core_.publishGuestJoined(id); }
    void guestFiguresChanged() override { core_.scheduleGuestsDelivery(); }
    void destinationsChanged() override { core_.rebuildDestinations(); }
    void destinationsChangedHolding(protocol::VelvaneChannel channel, const protocol::Uuid& guest) override {
        core_.rebuildDestinations(std::pair(channel, guest));
    }
    void log(const std::string& line) override { core_.log(line); }
    std::shared_ptr<UDPSocket> listeningSocket() const override {
        platform::MutexLock lock(core_.refsMutex_);
        return core_.listener_ ? core_.listener_->socket() : nullptr;
    }

private:
    HostNetworkCore& core_;
};

std::shared_ptr<HostNetworkCore> HostNetworkCore::create(const HostNetworkEnvironment& environment) {
    return std::shared_ptr<HostNetworkCore>(new HostNetworkCore(environment));
}

HostNetworkCore::HostNetworkCore(const HostNetworkEnvironment& environment)
    : netQueue_(environment.netQueue),
      sendQueue_(environment.sendQueue),
      audioQueue_(environment.audioQueue),
      hostClock_(environment.hostClock),
      wallClock_(environment.wallClock),
      mainQueue_(environment.mainQueue),
      dnsSd_(environment.dnsSd),
      listenerStartHooks_(environment.listenerStartHooks),
      fanoutTransmitter_(environment.fanoutTransmitter),
      sessionID_(Uuid::random()),
      callbacks_(std::make_shared<const HostNetworkCallbacks>()),
      table_(std::make_unique<PeerTable>(environment.netQueue)),
      peerLog_(std::make_unique<PeerLogLimiter>(environment.netQueue, environment.hostClock,
                                                [this](const std::string& line) { log(line); })),
      recentFrames_(std::make_unique<RecentFrames>()),
      replayLedger_(std::make_unique<ReplayLedger>(environment.netQueue)),
      unreachable_(std::make_unique<UnreachablePeers>(environment.netQueue)),
      links_(std::make_unique<DispatchLinks>(*this)),
      dispatcher_(std::make_unique<InboundDispatcher>(environment.netQueue, environment.hostClock,
                                                      environment.wallClock, sessionID_, *table_, *peerLog_,
                                                      *links_)),
      sendFailedLimiter_(std::chrono::seconds(1), environment.hostClock) {}

HostNetworkCore::~HostNetworkCore() {
    std::shared_ptr<UDPListener> listener;
    std::shared_ptr<UDPSocket> socket;
    std::shared_ptr<DnsSdPublisher> bonjour;
    {
        platform::MutexLock lock(refsMutex_);
        listener = std::move(listener_);
        socket = std::move(socket_);
        bonjour = std::move(bonjour_);
        fanout_.reset();
    }
    if (listener) listener->stop();
    if (socket) socket->close();
    // Connections share the listening socket, closed above; nothing more to cancel: the
    // tables go with the core.
    // The publisher is created, used and destroyed on the main queue.
    if (bonjour && mainQueue_) {
        mainQueue_->post([bonjour = std::move(bonjour)]() mutable {
            bonjour->stopBonjour();
            bonjour.reset();
        });
    }
}

protocol::VelvaneStreamConfig HostNetworkCore::streamConfig() const {
    platform::MutexLock lock(streamConfigMutex_);
    return streamConfig_;
}

void HostNetworkCore::setCallbacks(HostNetworkCallbacks callbacks) {
    auto fresh = std::make_shared<const HostNetworkCallbacks>(std::move(callbacks));
    platform::MutexLock lock(callbacksMutex_);
    callbacks_.swap(fresh);
}

std::shared_ptr<const HostNetworkCallbacks> HostNetworkCore::callbacks() const {
    platform::MutexLock lock(callbacksMutex_);
    return callbacks_;
}

void HostNetworkCore::log(const std::string& line) const {
    const auto cb = callbacks();
    if (cb->onLog) cb->onLog(line);
}

void HostNetworkCore::logLimited(platform::RateLimiter& limiter, const std::string& line) const {
    const std::uint64_t admitted = limiter.admit();
    if (admitted == 0) return;
    log(admitted > 1 ? line + " suppressed=" + std::to_string(admitted - 1) : line);
}

protocol::ChannelMask HostNetworkCore::liveMask() const {
    RUN_ON(netQueue_);
    if (lastAnnouncedLive_) return *lastAnnouncedLive_;
    const auto cb = callbacks();
    return cb->channelsLive ? cb->channelsLive() : 0;
}

platform::BasicStatus<UDPSocketError> HostNetworkCore::start(const HostNetworkStartOptions& options) {
    if (started_.exchange(true)) {
        // A core serves one party; the engine builds a new one for the next.
        return platform::fail(UDPSocketError{UDPSocketErrorKind::alreadyUsed, EALREADY});
    }
    if (auto opened = openSockets(options); !opened) {
        // Nothing stayed open: the same core may try again.
        started_.store(false);
        return opened;
    }

    const std::uint16_t port = port_.load();
    {
        platform::MutexLock lock(advertisedNameMutex_);
        advertisedName_ = options.name;
    }
    running_.store(true);
    if (options.publish && mainQueue_ && dnsSd_) beginPublishing(options.name, port);

    const auto cb = callbacks();
    if (cb->onListen) cb->onListen(port);
    log("udp listen port=" + std::to_string(port) + " session=" + sessionID_.upperText() + " listener=nwconnection");
    {
        // What the system granted of the 4 MiB asked for: audio waits for room beyond it.
        std::shared_ptr<UDPSocket> listening;
        std::shared_ptr<UDPSocket> sending;
        {
            platform::MutexLock lock(refsMutex_);
            if (listener_) listening = listener_->socket();
            sending = socket_;
        }
        log("udp send buffer listener=" + std::to_string(listening ? listening->sendBufferBytes() : -1) +
            "B sender=" + std::to_string(sending ? sending->sendBufferBytes() : -1) + "B");
    }
    // The first rebuild runs where the tables live, after any datagram already taken in.
    onNetQueue([](HostNetworkCore& self) { self.rebuildDestinations(); });
    return {};
}

platform::BasicStatus<UDPSocketError> HostNetworkCore::openSockets(const HostNetworkStartOptions& options) {
    UDPSocketOptions listenOptions;
    listenOptions.port = options.port;
    listenOptions.bindAddress = options.bindAddress;
    listenOptions.allowIPv6 = options.allowIPv6;
    listenOptions.role = UDPSocketRole::listening;
    auto listening = UDPSocket::open(listenOptions);
    if (!listening) return listening.status();

    std::weak_ptr<HostNetworkCore> weak = weak_from_this();
    UDPListener::Handlers handlers;
    handlers.onDatagram = [weak](ReceivedDatagram& datagram) {
        if (auto self = weak.lock()) self->receiveDatagram(datagram);
    };
    handlers.onUnreachable = [weak](std::vector<sockaddr_storage> addresses) {
        if (auto self = weak.lock()) self->noteUnreachable(addresses);
    };
    handlers.onFailed = [weak](int error) {
        if (auto self = weak.lock()) self->listenerFailed(error);
    };
    auto listener = std::make_shared<UDPListener>(*listening, netQueue_, hostClock_, std::move(handlers),
                                                  listenerStartHooks_ ? *listenerStartHooks_ : ListenerStartHooks{});
    // Stored before the reader starts: connections opened from the first datagram on answer on
    // its socket.
    const auto forgetListener = [&] {
        listener->stop();
        platform::MutexLock lock(refsMutex_);
        listener_.reset();
    };
    {
        platform::MutexLock lock(refsMutex_);
        listener_ = listener;
    }
    if (!listener->start(kListenerReadyTimeout)) {
        forgetListener();
        return platform::fail(UDPSocketError{UDPSocketErrorKind::bindFailed, kListenerNotReadyCode});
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
    if (!sending) {
        // Nothing of a failed start stays open: no listener keeps answering guests.
        forgetListener();
        return sending.status();
    }

    auto fanout = AudioFanout::create(sendQueue_, hostClock_, fanoutTransmitter_, audioQueue_);
    {
        platform::MutexLock lock(refsMutex_);
        socket_ = *sending;
        fanout_ = fanout;
    }
    port_.store(listener->port());
    return {};
}

void HostNetworkCore::beginPublishing(const std::string& name, std::uint16_t port) {
    std::weak_ptr<HostNetworkCore> weak = weak_from_this();
    mainQueue_->post([weak, name, port] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<DnsSdPublisher> publisher;
        {
            // Checked under the lock stop() takes to find the publisher: either stop sees the
            // publisher and posts its stop after this, or this sees the core stopped.
            platform::MutexLock lock(self->refsMutex_);
            if (!self->running_.load()) return;
            if (!self->bonjour_) {
                self->bonjour_ = std::make_shared<DnsSdPublisher>(*self->mainQueue_, *self->dnsSd_, self->sessionID_);
                self->bonjour_->onAdvertisedName = [weak](const std::string& advertised) {
                    auto core = weak.lock();
                    if (!core) return;
                    {
                        platform::MutexLock nameLock(core->advertisedNameMutex_);
                        core->advertisedName_ = advertised;
                    }
                    const auto cb = core->callbacks();
                    if (cb->onAdvertisedName) cb->onAdvertisedName(advertised);
                };
                self->bonjour_->onLog = [weak](const std::string& line) {
                    if (auto core = weak.lock()) core->log(line);
                };
                self->bonjour_->onStatus = [weak](const PublishStatus& status) {
                    auto core = weak.lock();
                    if (!core) return;
                    const auto cb = core->callbacks();
                    if (cb->onPublishStatus) cb->onPublishStatus(status);
                };
            }
            publisher = self->bonjour_;
        }
        publisher->beginBonjour(name, port);
    });
}

std::string HostNetworkCore::advertisedName() const {
    platform::MutexLock lock(advertisedNameMutex_);
    return advertisedName_;
}

void HostNetworkCore::republishBonjour() {
    if (!running_.load() || !mainQueue_) return;
    std::shared_ptr<DnsSdPublisher> publisher;
    {
        platform::MutexLock lock(refsMutex_);
        publisher = bonjour_;
    }
    if (!publisher) return;
    // The publisher logs the request and keeps its port, taken names and refusal count.
    mainQueue_->post([weak = std::weak_ptr<DnsSdPublisher>(publisher)] {
        if (auto p = weak.lock()) p->republishBonjour();
    });
}

void HostNetworkCore::stop() {
    // Stopping: datagrams that still arrive are no longer handled.
    running_.store(false);

    std::shared_ptr<UDPListener> listener;
    std::shared_ptr<UDPSocket> socket;
    std::shared_ptr<DnsSdPublisher> bonjour;
    {
        platform::MutexLock lock(refsMutex_);
        listener = listener_;
        bonjour = bonjour_;
    }
    if (bonjour && mainQueue_) {
        mainQueue_->post([bonjour] { bonjour->stopBonjour(); });
    }

    // What the engine queued ahead of stop (the DJs' partyEnded decisions, last broadcasts)
    // goes out first, on the connections, from the listening port. Only then do the tables
    // empty and the sockets close.
    netQueue_.sync([] {});
    std::vector<ConnectionPtr> connections;
    netQueue_.sync([this, &connections] {
        RUN_ON(netQueue_);
        connections = table_->takeConnections();
        table_->clearDJs();
        lastAnnouncedLive_.reset();
        lastAnnouncedRequests_.reset();
    });
    for (auto& connection : connections) connection->cancel();
    // Joins the reader and closes the listening socket; anything it still reads is dropped.
    if (listener) listener->stop();

    {
        platform::MutexLock lock(refsMutex_);
        socket = std::move(socket_);
        listener_.reset();
        fanout_.reset();
    }
    // Closing waits for any send in flight on another thread; later sends fail cleanly.
    if (socket) socket->close();
}

void HostNetworkCore::listenerFailed(int error) {
    RUN_ON(netQueue_);
    // The reader has ended: the party hears nobody until a new core starts. Said once, here
    // and to the engine.
    const std::string reason = std::strerror(error);
    log("udp listener failed error=" + reason + " port=" + std::to_string(port_.load()) +
        ": nothing guests or DJs send is received any more");
    dispatcher_->listenerFailed(error);
    const auto cb = callbacks();
    if (cb->onError) cb->onError(platform::Error{"The network stopped receiving: " + reason, error});
}

void HostNetworkCore::receiveDatagram(const ReceivedDatagram& datagram) {
    RUN_ON(netQueue_);
    if (!running_.load()) return;
    // A skipped address that speaks is sent its audio again.
    if (unreachable_->heard(PeerKey::of(datagram.from))) scheduleSkipRebuild();
    dispatcher_->receive(datagram);
}

}  // namespace velvane::network
