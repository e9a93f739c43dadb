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

namespace velvane::network {

using protocol::Uuid;
using protocol::VelvaneMessage;

void HostNetworkCore::clearRecentFrames(protocol::VelvaneChannel channel) {
    std::lock_guard lock(historyMutex_);
    recentFrames_[protocol::rawValue(channel)].clear();
}

void HostNetworkCore::broadcast(VelvaneMessage message, int copies) {
    onNetQueue([message = std::move(message), copies](HostNetworkCore& self) { self.broadcastNow(message, copies); });
}

void HostNetworkCore::broadcastNow(const VelvaneMessage& message, int copies) {
    auto datagram = std::make_shared<const Datagram>(message.encode());
    if (datagram->empty() || copies <= 0) return;
    auto recipients = std::make_shared<std::vector<sockaddr_storage>>();
    recipients->reserve(guests_.size() + djAddresses_.size());
    for (const auto& record : guests_) recipients->push_back(record.address);
    for (const auto& [id, address] : djAddresses_) recipients->push_back(address);
    for (int i = 0; i < copies; ++i) {
        // Each scheduled copy keeps the core alive until it has been sent.
        auto send = [self = shared_from_this(), recipients, datagram] { self->sendToAddresses(*recipients, *datagram); };
        if (i == 0) {
            netQueue_.post(std::move(send));
        } else {
            netQueue_.postAfter(kBroadcastSpacing * i, std::move(send));
        }
    }
}

void HostNetworkCore::sendToAddresses(const std::vector<sockaddr_storage>& addresses, const Datagram& datagram) {
    std::shared_ptr<UDPSocket> socket;
    {
        std::lock_guard lock(refsMutex_);
        socket = socket_;
    }
    for (const auto& address : addresses) {
        if (auto connection = connectionFor(address)) {
            (void)connection->send(datagram);
        } else if (socket) {
            (void)socket->send(datagram, address);
        }
    }
}

void HostNetworkCore::sendToGuest(VelvaneMessage message, const Uuid& peer) {
    onNetQueue([message = std::move(message), peer](HostNetworkCore& self) { self.deliverToGuest(message, peer); });
}

void HostNetworkCore::hardResyncGuest(const Uuid& guest, std::uint8_t reason,
                                      std::optional<protocol::VelvaneChannel> channel) {
    onNetQueue([guest, reason, channel](HostNetworkCore& self) {
        self.deliverToGuest(VelvaneMessage(VelvaneMessage::GuestHardResync{
                                protocol::GuestHardResyncWire{guest, reason, protocol::channelByte(channel)}}),
                            guest);
    });
}

void HostNetworkCore::updateStreamConfig(protocol::VelvaneStreamConfig config) {
    onNetQueue([config](HostNetworkCore& self) {
        bool changed;
        {
            std::lock_guard lock(self.streamConfigMutex_);
            changed = !(self.streamConfig_ == config);
            self.streamConfig_ = config;
        }
        self.rebuildDestinations();
        if (changed) self.broadcastNow(VelvaneMessage(VelvaneMessage::StreamConfig{config}), 1);
    });
}

void HostNetworkCore::setChannelsLive(protocol::ChannelMask live) {
    onNetQueue([live](HostNetworkCore& self) {
        const auto cb = self.callbacks();
        const protocol::ChannelMask requests = cb->acceptingRequestsMask ? cb->acceptingRequestsMask() : 0;
        if (!self.lastAnnouncedLive_) {
            self.log("channels live " + protocol::channelMaskText(live) + " (mask " + std::to_string(live) +
                     ") requests=" + std::to_string(requests));
        } else if (*self.lastAnnouncedLive_ == live && self.lastAnnouncedRequests_ &&
                   *self.lastAnnouncedRequests_ == requests) {
            return;
        } else {
            const auto old = *self.lastAnnouncedLive_;
            self.log("channels live " + protocol::channelMaskText(old) + " \u2192 " + protocol::channelMaskText(live) +
                     " (mask " + std::to_string(old) + "\u2192" + std::to_string(live) +
                     ") requests=" + std::to_string(requests));
        }
        self.lastAnnouncedLive_ = live;
        self.lastAnnouncedRequests_ = requests;
        self.broadcastNow(VelvaneMessage(VelvaneMessage::HostChannelsLive{live, requests}), 1);
    });
}

void HostNetworkCore::setPlayState(std::uint32_t epoch, std::optional<HostPlayState> play) {
    onNetQueue([epoch, play](HostNetworkCore& self) {
        self.playEpoch_ = epoch;
        self.lastPlay_ = play;
    });
}

void HostNetworkCore::sendHelloAck(const ConnectionPtr& connection, const sockaddr_storage& sender) {
    VelvaneMessage::HelloAck ack;
    ack.sessionID = sessionID_;
    ack.epoch = playEpoch_;
    ack.channelsLive = liveMask();
    ack.config = streamConfig();
    ack.minSupported = 1;
    sendOnConnection(VelvaneMessage(ack), connection, sender);
}

void HostNetworkCore::replayRecentAudio(protocol::VelvaneChannel channel, const ConnectionPtr& connection) {
    std::vector<std::shared_ptr<const protocol::VelvaneAudioFrame>> frames;
    {
        std::lock_guard lock(historyMutex_);
        const auto& history = recentFrames_[protocol::rawValue(channel)];
        frames.assign(history.begin(), history.end());
    }
    DatagramList datagrams;
    for (const auto& frame : frames) {
        datagrams.clear();
        if (!protocol::appendAudioDatagrams(*frame, datagrams)) continue;
        for (const auto& datagram : datagrams) {
            const int error = connection->send(datagram);
            if (error != 0) {
                logLimited(sendFailedLimiter_, "nw send failed type=audio error=" + std::string(std::strerror(error)) +
                                                   " endpoint=" + connection->endpointText());
            }
        }
    }
}

}  // namespace velvane::network
