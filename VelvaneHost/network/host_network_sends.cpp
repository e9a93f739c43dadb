// Outbound sends of the network core: audio with its history and the fan-out's destinations,
// and the per-peer paths every other message takes.
#include "network/host_network_core.h"

#include "network/audio_fanout.h"
#include "network/peer_table.h"
#include "network/recent_frames.h"
#include "network/replay_ledger.h"
#include "network/unreachable_peers.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace velvane::network {

using protocol::Uuid;
using protocol::VelvaneMessage;

void HostNetworkCore::sendAudio(protocol::VelvaneChannel channel, std::uint32_t sequence,
                                std::uint64_t presentationNs, std::span<const std::uint8_t> payload,
                                std::uint8_t codec) {
    // A frame needing more than 255 fragments cannot be represented; callers never pass one.
    auto frame = FrameDatagrams::copyOf(channel, sequence, presentationNs, payload, codec);
    if (frame) sendAudio(std::span(&frame, 1));
}

void HostNetworkCore::sendAudio(std::span<const std::shared_ptr<const FrameDatagrams>> frames) {
    std::shared_ptr<AudioFanout> fanout;
    {
        platform::MutexLock lock(refsMutex_);
        fanout = fanout_;
    }
    // Remembered and queued at one instant, so a guest joining a channel's destinations meanwhile
    // gets each frame either replayed or live, never both. Not started, or stopped: the frames
    // are only remembered.
    recentFrames_->remember(frames, [&] {
        if (fanout) fanout->send(frames);
    });
}

protocol::HostSendMetrics HostNetworkCore::metricsSnapshot() const {
    std::shared_ptr<AudioFanout> fanout;
    {
        platform::MutexLock lock(refsMutex_);
        fanout = fanout_;
    }
    auto metrics = fanout ? fanout->metricsSnapshot() : protocol::HostSendMetrics{};
    metrics.messageSendErrors = messageSendErrors_.load(std::memory_order_relaxed);
    metrics.unreachableReports = unreachableReports_.load(std::memory_order_relaxed);
    metrics.guestsSkipped = guestsSkipped_.load(std::memory_order_relaxed);
    for (std::size_t c = 0; c < 3; ++c) {
        metrics.skippedFrames[c] = skippedFrames_[c].load(std::memory_order_relaxed);
        metrics.reanchors[c] = reanchors_[c].load(std::memory_order_relaxed);
        metrics.droppedFrames[c] = droppedFrames_[c].load(std::memory_order_relaxed);
    }
    return metrics;
}

void HostNetworkCore::noteChannelTimeline(protocol::VelvaneChannel channel, const ChannelTimelineCounts& counts) {
    const auto c = protocol::rawValue(channel);
    if (c >= 3) return;
    skippedFrames_[c].fetch_add(counts.skippedFrames, std::memory_order_relaxed);
    reanchors_[c].fetch_add(counts.reanchors, std::memory_order_relaxed);
    droppedFrames_[c].fetch_add(counts.droppedFrames, std::memory_order_relaxed);
}

void HostNetworkCore::clearRecentFrames(protocol::VelvaneChannel channel) { recentFrames_->clear(channel); }

HostNetworkCore::Route HostNetworkCore::routeFor(const sockaddr_storage& address) const {
    RUN_ON(netQueue_);
    if (auto connection = table_->connectionFor(address)) return {std::move(connection), nullptr};
    platform::MutexLock lock(refsMutex_);
    return {nullptr, socket_};
}

struct HostNetworkCore::LiveHold {
    protocol::VelvaneChannel channel;
    Uuid guest;
    RecentFrames::Position edge = 0;  // the channel's newest frame when the guest was held out
    FanoutDestination joiner;         // the guest's own
    std::array<DestinationList, 3> destinations;  // with the guest
    std::map<std::uint8_t, std::int64_t> counts;
    std::uint8_t multicastMask = 0;
};

void HostNetworkCore::noteUnreachable(const std::vector<sockaddr_storage>& addresses) {
    RUN_ON(netQueue_);
    if (!running_.load()) return;
    std::uint64_t counted = 0;
    std::size_t newlySkipped = 0;
    for (const auto& address : addresses) {
        const auto key = PeerKey::of(address);
        // Reports about addresses that are no guest's (a DJ, one who left) do not matter here.
        if (!table_->isGuestAddress(key)) continue;
        counted += 1;
        if (unreachable_->noteReport(key)) newlySkipped += 1;
    }
    unreachableReports_.fetch_add(counted, std::memory_order_relaxed);
    if (newlySkipped == 0) return;
    newlySkipped_ += newlySkipped;
    scheduleSkipRebuild();
}

void HostNetworkCore::scheduleSkipRebuild() {
    RUN_ON(netQueue_);
    if (skipRebuildPending_) return;
    skipRebuildPending_ = true;
    // Reports come in many small batches while a crowd vanishes; one rebuild a period takes
    // in all of them.
    netQueue_.postAfter(kSkipRebuildDelay, platform::weakly(shared_from_this(), [](HostNetworkCore& self) {
        RUN_ON(self.netQueue_);
        self.skipRebuildPending_ = false;
        self.rebuildDestinations();
        if (self.newlySkipped_ == 0) return;
        self.logLimited(self.sendFailedLimiter_, "audio paused for unreachable guests new=" +
                                                     std::to_string(self.newlySkipped_) + " paused=" +
                                                     std::to_string(self.unreachable_->skippedCount()) +
                                                     " (until they speak again or time out)");
        self.newlySkipped_ = 0;
    }));
}

void HostNetworkCore::rebuildDestinations(std::optional<std::pair<protocol::VelvaneChannel, Uuid>> holding) {
    RUN_ON(netQueue_);
    // A hold is good only until the next rebuild: that one has the guest in its lists.
    held_.reset();
    table_->refreshGuestAddresses();
    unreachable_->retain([&](const PeerKey& key) { return table_->isGuestAddress(key); });
    guestsSkipped_.store(static_cast<std::int64_t>(unreachable_->skippedCount()), std::memory_order_relaxed);
    std::shared_ptr<AudioFanout> fanout;
    {
        platform::MutexLock lock(refsMutex_);
        fanout = fanout_;
    }
    if (!fanout) return;
    std::array<DestinationList, 3> destinations;
    ReplayLedger::Members members;
    std::map<std::uint8_t, std::int64_t> counts{{0, 0}, {1, 0}, {2, 0}};
    std::optional<std::size_t> heldAt;  // the held guest's place in its channel's list
    // Each list is made at its full size at once: a crowd joining rebuilds the lists once per
    // guest, and growing them would copy every destination again on the way.
    for (const auto& record : table_->guests()) {
        if (record.channel) counts[protocol::rawValue(*record.channel)] += 1;
    }
    for (std::uint8_t raw = 0; raw < destinations.size(); ++raw) {
        destinations[raw].reserve(static_cast<std::size_t>(counts[raw]));
        members[raw].reserve(static_cast<std::size_t>(counts[raw]));
    }
    for (const auto& record : table_->guests()) {
        if (!record.channel) continue;
        const auto raw = protocol::rawValue(*record.channel);
        if ((record.mutedMask & protocol::channelBit(*record.channel)) != 0) continue;
        if (unreachable_->isSkipped(PeerKey::of(record.address))) continue;
        // The route is settled here, once per change of the tables, not once per datagram.
        auto route = routeFor(record.address);
        auto socket = route.connection ? route.connection->socket() : route.socket;
        if (!socket) continue;
        if (auto to = socket->kernelAddress(route.connection ? route.connection->remote() : record.address)) {
            if (holding && holding->first == *record.channel && holding->second == record.id) {
                heldAt = destinations[raw].size();
            }
            destinations[raw].push_back(FanoutDestination{std::move(socket), *to});
            members[raw].push_back(record.id);
        }
    }
    const auto multicastMask = streamConfig().multicastMask;
    std::shared_ptr<LiveHold> hold;
    if (heldAt) {
        // The lists it joins, then the live ones without it.
        auto& list = destinations[protocol::rawValue(holding->first)];
        hold = std::make_shared<LiveHold>(LiveHold{holding->first, holding->second, 0, list[*heldAt], destinations,
                                                   counts, multicastMask});
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*heldAt));
    }
    // Which guests hear each channel live from which frame on (a held guest: from its
    // joinLive(), with every frame since this edge sent to it first).
    const auto edges = recentFrames_->switchLive([&] {
        fanout->setDestinations(std::move(destinations), std::move(counts), multicastMask);
    });
    replayLedger_->update(members, edges, hostClock_.nowNs());
    if (hold) {
        hold->edge = edges[protocol::rawValue(hold->channel)];
        held_ = std::move(hold);
    }
}

void HostNetworkCore::joinLive(protocol::VelvaneChannel channel, const Uuid& guest, bool replay) {
    RUN_ON(netQueue_);
    auto hold = std::exchange(held_, nullptr);
    // Not held out: it had no route (it hears nothing), or it is live already since a later
    // rebuild, and frames sent to it now would come after live ones.
    if (!hold || hold->channel != channel || hold->guest != guest) return;
    std::shared_ptr<AudioFanout> fanout;
    {
        platform::MutexLock lock(refsMutex_);
        fanout = fanout_;
    }
    if (!fanout) return;
    RecentFrames::Position after = hold->edge;
    if (replay) {
        if (const auto range = replayLedger_->replayRange(guest, channel)) after = range->after;
    }
    // Its frames go ahead of its first live one in the fan-out's own order: handed to the
    // kernel from the network queue instead, they could reach it after a live frame sent from
    // the send queue's thread meanwhile.
    recentFrames_->switchLiveAfter(channel, after, hostClock_.nowNs(), [&](std::vector<RecentFrames::Frame> frames) {
        fanout->sendTo(hold->joiner, std::move(frames));
        fanout->setDestinations(std::move(hold->destinations), std::move(hold->counts), hold->multicastMask);
    });
}

ssize_t HostNetworkCore::sendUnicastDatagram(std::span<const std::uint8_t> datagram, const sockaddr_storage& address) {
    RUN_ON(netQueue_);
    const auto route = routeFor(address);
    if (route.connection) {
        const int error = route.connection->send(datagram);
        if (error != 0) {
            errno = error;
            return -1;
        }
        return static_cast<ssize_t>(datagram.size());
    }
    if (!route.socket) {
        errno = EBADF;
        return -1;
    }
    return route.socket->send(datagram, address);
}

void HostNetworkCore::sendToAddresses(const std::vector<sockaddr_storage>& addresses,
                                      const std::vector<std::uint8_t>& datagram, protocol::VelvaneMessageType type) {
    RUN_ON(netQueue_);
    std::uint64_t failed = 0;
    int lastError = 0;
    for (const auto& address : addresses) {
        if (sendUnicastDatagram(datagram, address) < 0) {
            failed += 1;
            lastError = errno;
        }
    }
    if (failed == 0) return;
    // One line for the whole call, however many recipients it failed for.
    noteSendFailures(failed);
    logLimited(sendFailedLimiter_, "broadcast send failed type=" + std::string(protocol::messageTypeName(type)) +
                                       " failed=" + std::to_string(failed) + " of=" + std::to_string(addresses.size()) +
                                       " error=" + std::strerror(lastError));
}

void HostNetworkCore::logUnencodable(const VelvaneMessage& message, const platform::Error& error) {
    noteSendFailures(1);
    logLimited(sendFailedLimiter_, "message not sent type=" + std::string(protocol::messageTypeName(message.messageType())) +
                                       " reason=" + error.message);
}

void HostNetworkCore::noteSendFailures(std::uint64_t datagrams) {
    messageSendErrors_.fetch_add(datagrams, std::memory_order_relaxed);
}

void HostNetworkCore::deliverToGuest(const VelvaneMessage& message, const Uuid& id) {
    RUN_ON(netQueue_);
    if (auto connection = table_->connectionOf(id)) {
        sendOnConnection(message, connection, std::nullopt);
        return;
    }
    if (const auto* record = table_->findGuest(id)) sendToAddress(message, record->address);
}

void HostNetworkCore::sendOnConnection(const VelvaneMessage& message, const ConnectionPtr& connection,
                                       const std::optional<sockaddr_storage>& fallback) {
    RUN_ON(netQueue_);
    const auto bytes = message.encode();
    if (!bytes) {
        logUnencodable(message, bytes.error());
        return;
    }
    const int error = connection->send(*bytes);
    if (error == 0) return;
    logLimited(sendFailedLimiter_, "nw send failed type=" + std::string(protocol::messageTypeName(message.messageType())) +
                                       " error=" + std::strerror(error) + " endpoint=" + connection->endpointText());
    // One more try on the unicast path; the message is lost only when that fails too.
    if (!fallback || sendUnicastDatagram(*bytes, *fallback) < 0) noteSendFailures(1);
}

void HostNetworkCore::sendToAddress(const VelvaneMessage& message, const sockaddr_storage& address) {
    RUN_ON(netQueue_);
    if (auto connection = table_->connectionFor(address)) {
        sendOnConnection(message, connection, address);
        return;
    }
    const auto bytes = message.encode();
    if (!bytes) {
        logUnencodable(message, bytes.error());
        return;
    }
    if (sendUnicastDatagram(*bytes, address) < 0) {
        const int error = errno;
        noteSendFailures(1);
        logLimited(sendFailedLimiter_, "udp send failed type=" +
                                           std::string(protocol::messageTypeName(message.messageType())) +
                                           " errno=" + std::to_string(error) + " endpoint=" + numericHostPort(address));
    }
}

void HostNetworkCore::sendHelloAck(const ConnectionPtr& connection, const sockaddr_storage& sender) {
    RUN_ON(netQueue_);
    VelvaneMessage::HelloAck ack;
    ack.sessionID = sessionID_;
    ack.epoch = playEpoch_;
    ack.channelsLive = liveMask();
    ack.config = streamConfig();
    ack.minSupported = 1;
    sendOnConnection(VelvaneMessage(ack), connection, sender);
}

}  // namespace velvane::network
