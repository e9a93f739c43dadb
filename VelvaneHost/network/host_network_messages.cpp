// The engine's messages to guests and DJs: broadcasts, per-peer messages, the stream
// configuration, the live channels and the play state. Each posts its work to the network
// queue.
#include "network/host_network_core.h"

#include "network/peer_table.h"

namespace velvane::network {

using protocol::Uuid;
using protocol::VelvaneMessage;

void HostNetworkCore::broadcast(VelvaneMessage message, int copies) {
    onNetQueue([message = std::move(message), copies](HostNetworkCore& self) { self.broadcastNow(message, copies); });
}

// Encodes once and sends the same bytes to every guest and DJ address known at this moment. A
// message that cannot be encoded is logged and reaches nobody.
void HostNetworkCore::broadcastNow(const VelvaneMessage& message, int copies) {
    RUN_ON(netQueue_);
    if (copies <= 0) return;
    auto encoded = message.encode();
    if (!encoded) {
        logUnencodable(message, encoded.error());
        return;
    }
    // Bytes and addresses are held by shared pointers because the delayed copies outlive this call
    // and all read the same data.
    auto datagram = std::make_shared<const std::vector<std::uint8_t>>(std::move(*encoded));
    auto recipients = std::make_shared<std::vector<sockaddr_storage>>();
    const auto& guests = table_->guests();
    auto djs = table_->djAddresses();
    recipients->reserve(guests.size() + djs.size());
    for (const auto& record : guests) recipients->push_back(record.address);
    recipients->insert(recipients->end(), djs.begin(), djs.end());
    // The first copy goes out now: a broadcast queued ahead of stop leaves before the sockets
    // close. Each later copy keeps the core alive until it has been sent.
    const auto type = message.messageType();
    sendToAddresses(*recipients, *datagram, type);
    // Delays count from now, not from the previous copy: three copies leave at 0, 1 and 2 times
    // kBroadcastSpacing. The recipients are already fixed, so a guest that joins in between gets
    // none of the later ones.
    for (int i = 1; i < copies; ++i) {
        netQueue_.postAfter(kBroadcastSpacing * i, [self = shared_from_this(), recipients, datagram, type] {
            self->sendToAddresses(*recipients, *datagram, type);
        });
    }
}

void HostNetworkCore::sendToGuest(VelvaneMessage message, const Uuid& peer) {
    onNetQueue([message = std::move(message), peer](HostNetworkCore& self) { self.deliverToGuest(message, peer); });
}

void HostNetworkCore::hardResyncGuest(const Uuid& guest, std::uint8_t reason,
                                      std::optional<protocol::VelvaneChannel> channel) {
    onNetQueue([guest, reason, channel](HostNetworkCore& self) {
        // The optional channel becomes a single byte on the wire, and delivery then takes the same
        // path as sendToGuest.
        self.deliverToGuest(VelvaneMessage(VelvaneMessage::GuestHardResync{
                                protocol::GuestHardResyncWire{guest, reason, protocol::channelByte(channel)}}),
                            guest);
    });
}

void HostNetworkCore::updateStreamConfig(protocol::VelvaneStreamConfig config) {
    onNetQueue([config](HostNetworkCore& self) {
        bool changed;
        {
            platform::MutexLock lock(self.streamConfigMutex_);
            // Compared and replaced under one lock, so no reader sees a state in between. The lock
            // is released before the rebuild and the broadcast, which do not need it held.
            changed = !(self.streamConfig_ == config);
            self.streamConfig_ = config;
        }
        // Runs even when the configuration is unchanged; only the broadcast depends on a
        // difference.
        self.rebuildDestinations();
        if (changed) self.broadcastNow(VelvaneMessage(VelvaneMessage::StreamConfig{config}), 1);
    });
}

// Announces the live channels together with the mask of channels taking requests, and stays silent
// when neither differs from the last announcement.
void HostNetworkCore::setChannelsLive(protocol::ChannelMask live) {
    onNetQueue([live](HostNetworkCore& self) {
        RUN_ON(self.netQueue_);
        const auto cb = self.callbacks();
        // Read when the task runs, not when setChannelsLive was called. Without a handler the mask
        // is 0.
        const protocol::ChannelMask requests = cb->acceptingRequestsMask ? cb->acceptingRequestsMask() : 0;
        if (!self.lastAnnouncedLive_) {
            self.log("channels live " + protocol::channelMaskText(live) + " (mask " + std::to_string(live) +
                     ") requests=" + std::to_string(requests));
        } else if (*self.lastAnnouncedLive_ == live && self.lastAnnouncedRequests_ &&
                   *self.lastAnnouncedRequests_ == requests) {
            // Both values must match. With live still 3 but requests going from 0 to 1, the code
            // goes on and announces again.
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

// Replaces the epoch and the play state in one task, so other work on the queue never sees one
// without the other. An empty play makes handleHello stop sending a Play message to joining
// guests.
void HostNetworkCore::setPlayState(std::uint32_t epoch, std::optional<HostPlayState> play) {
    onNetQueue([epoch, play](HostNetworkCore& self) {
        RUN_ON(self.netQueue_);
        self.playEpoch_ = epoch;
        self.lastPlay_ = play;
    });
}

}  // namespace velvane::network
