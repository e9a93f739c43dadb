// Outbound sends of the network core: audio with its history and fan-out destinations,
// per-peer messages and the unicast path shared with the fan-out.
#include "network/host_network_core.h"

#include <cerrno>
#include <cstring>

namespace velvane::network {

using protocol::Uuid;
using protocol::VelvaneMessage;

void HostNetworkCore::sendAudio(protocol::VelvaneChannel channel, std::uint32_t sequence,
                                std::uint64_t presentationNs, std::span<const std::uint8_t> payload,
                                std::uint8_t codec) {
    auto frame = std::make_shared<protocol::VelvaneAudioFrame>();
    frame->channel = protocol::rawValue(channel);
    frame->codec = codec;
    frame->sequence = sequence;
    frame->presentationNs = presentationNs;
    frame->pcm.assign(payload.begin(), payload.end());
    {
        std::lock_guard lock(historyMutex_);
        auto& history = recentFrames_[protocol::rawValue(channel)];
        history.push_back(frame);
        while (history.size() > kRecentFrameLimit) history.pop_front();
    }

    std::shared_ptr<AudioFanout> fanout;
    {
        std::lock_guard lock(refsMutex_);
        fanout = fanout_;
    }
    // Not started, or stopped: the frame is only remembered.
    if (!fanout) return;
    auto datagrams = std::make_shared<DatagramList>();
    // A frame needing more than 255 fragments cannot be represented; callers never pass one.
    if (!protocol::appendAudioDatagrams(*frame, *datagrams)) return;
    fanout->send(protocol::rawValue(channel), std::move(datagrams));
}

protocol::HostSendMetrics HostNetworkCore::metricsSnapshot() const {
    std::shared_ptr<AudioFanout> fanout;
    {
        std::lock_guard lock(refsMutex_);
        fanout = fanout_;
    }
    return fanout ? fanout->metricsSnapshot() : protocol::HostSendMetrics{};
}

void HostNetworkCore::rebuildDestinations() {
    std::array<DestinationList, 3> destinations;
    std::map<std::uint8_t, std::int64_t> counts{{0, 0}, {1, 0}, {2, 0}};
    std::unordered_map<PeerKey, Uuid, PeerKeyHash> byPeer;
    for (const auto& record : guests_) {
        byPeer.try_emplace(PeerKey::of(record.address), record.id);
        if (!record.channel) continue;
        const auto raw = protocol::rawValue(*record.channel);
        counts[raw] += 1;
        if ((record.mutedMask & protocol::channelBit(*record.channel)) == 0) {
            destinations[raw].push_back(record.address);
        }
    }
    {
        // The send queue finds guests by address through this copy, never through guests_.
        std::lock_guard lock(connectionMutex_);
        guestByPeer_.swap(byPeer);
    }
    std::shared_ptr<AudioFanout> fanout;
    {
        std::lock_guard lock(refsMutex_);
        fanout = fanout_;
    }
    if (fanout) fanout->setDestinations(std::move(destinations), std::move(counts), streamConfig().multicastMask);
}

std::shared_ptr<PeerConnection> HostNetworkCore::connectionFor(const sockaddr_storage& address) const {
    const PeerKey key = PeerKey::of(address);
    std::lock_guard lock(connectionMutex_);
    if (auto it = connectionByPeer_.find(key); it != connectionByPeer_.end()) return it->second;
    if (auto guest = guestByPeer_.find(key); guest != guestByPeer_.end()) {
        if (auto it = connectionByGuest_.find(guest->second); it != connectionByGuest_.end()) return it->second;
    }
    return nullptr;
}

ssize_t HostNetworkCore::sendUnicastDatagram(std::span<const std::uint8_t> datagram, const sockaddr_storage& address) {
    if (auto connection = connectionFor(address)) {
        (void)connection->send(datagram);
        return static_cast<ssize_t>(datagram.size());
    }
    std::shared_ptr<UDPSocket> socket;
    {
        std::lock_guard lock(refsMutex_);
        socket = socket_;
    }
    if (!socket) {
        errno = EBADF;
        return -1;
    }
    return socket->send(datagram, address);
}

void HostNetworkCore::deliverToGuest(const VelvaneMessage& message, const Uuid& id) {
    ConnectionPtr connection;
    {
        std::lock_guard lock(connectionMutex_);
        if (auto it = connectionByGuest_.find(id); it != connectionByGuest_.end()) connection = it->second;
    }
    if (connection) {
        sendOnConnection(message, connection, std::nullopt);
        return;
    }
    if (const auto* record = findGuest(id)) sendToAddress(message, record->address);
}

void HostNetworkCore::sendOnConnection(const VelvaneMessage& message, const ConnectionPtr& connection,
                                       const std::optional<sockaddr_storage>& fallback) {
    const auto bytes = message.encode();
    if (bytes.empty()) return;
    const int error = connection->send(bytes);
    if (error == 0) return;
    logLimited(sendFailedLimiter_, "nw send failed type=" + std::string(protocol::messageTypeName(message.messageType())) +
                                       " error=" + std::strerror(error) + " endpoint=" + connection->endpointText());
    // One more try on the unicast path; it reports nothing back.
    if (fallback) (void)sendUnicastDatagram(bytes, *fallback);
}

void HostNetworkCore::sendToAddress(const VelvaneMessage& message, const sockaddr_storage& address) {
    if (auto connection = connectionFor(address)) {
        sendOnConnection(message, connection, address);
        return;
    }
    const auto bytes = message.encode();
    if (bytes.empty()) return;
    if (sendUnicastDatagram(bytes, address) < 0) {
        const int error = errno;
        logLimited(sendFailedLimiter_, "udp send failed type=" +
                                           std::string(protocol::messageTypeName(message.messageType())) +
                                           " errno=" + std::to_string(error) + " endpoint=" + numericHostPort(address));
    }
}

}  // namespace velvane::network
