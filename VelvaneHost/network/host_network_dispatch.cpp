// The inbound dispatcher: one decoded message from one peer, on the network queue.
#include "network/host_network_core.h"

namespace velvane::network {

using protocol::Uuid;
using protocol::VelvaneMessage;

bool HostNetworkCore::noteGuestContact(const Uuid& id, const sockaddr_storage& sender, const ConnectionPtr& connection,
                                       const std::string& placeholderName) {
    if (auto* record = findGuest(id)) {
        const bool moved = !(PeerKey::of(record->address) == PeerKey::of(sender));
        record->address = sender;
        record->lastHeard = wallClock_.now();
        std::lock_guard lock(connectionMutex_);
        connectionByGuest_[id] = connection;
        connectionByPeer_[connection->key()] = connection;
        if (moved) guestByPeer_.try_emplace(PeerKey::of(sender), id);
        return true;
    }
    // A new id. Ids come from message bodies, so one address may introduce only a few and the
    // table as a whole is bounded.
    if (guests_.size() >= HostNetworkLimits::kMaxGuests ||
        connection->guestIDsIntroduced >= HostNetworkLimits::kMaxGuestIDsPerPeer) {
        logLimited(refusedLimiter_, "guest refused table-full guest=" + id.upperText() +
                                        " endpoint=" + numericHostPort(sender));
        return false;
    }
    connection->guestIDsIntroduced += 1;
    {
        std::lock_guard lock(connectionMutex_);
        connectionByGuest_[id] = connection;
        connectionByPeer_[connection->key()] = connection;
        guestByPeer_.try_emplace(PeerKey::of(sender), id);
    }
    HostGuestRecord record;
    record.id = id;
    record.name = placeholderName;
    record.address = sender;
    record.lastHeard = wallClock_.now();
    record.protocolVersion = 1;
    guests_.push_back(std::move(record));
    publishGuestsSnapshot();
    return true;
}

void HostNetworkCore::dispatchInbound(const VelvaneMessage& message, platform::HostNanos receivedNs,
                                      const sockaddr_storage& sender, const ConnectionPtr& connection) {
    using M = VelvaneMessage;
    if (const auto* hello = message.as<M::Hello>()) {
        if (djIDs_.contains(hello->guestID)) return;
        const Uuid& id = hello->guestID;
        const auto now = wallClock_.now();
        kickCooldown_.pruneExpired(now);
        if (kickCooldown_.isCoolingDown(id, now)) {
            sendOnConnection(VelvaneMessage(M::GuestKick{protocol::GuestKickWire{id, 0}}), connection, sender);
            log("hello rejected kicked guest=" + id.upperText());
            return;
        }
        if (!noteGuestContact(id, sender, connection, hello->name)) return;
        auto* record = findGuest(id);
        record->name = hello->name;
        record->protocolVersion = hello->protocolVersion;
        if (!hello->appVersion.empty()) record->appVersion = hello->appVersion;
        if (!hello->appBuild.empty()) record->appBuild = hello->appBuild;
        log("hello/join guest=" + id.upperText() + " name=" + hello->name +
            " protocol=" + std::to_string(hello->protocolVersion) + " endpoint=" + numericHostPort(sender) +
            " via=" + connection->endpointText());
        M::HelloAck ack;
        ack.sessionID = sessionID_;
        ack.epoch = playEpoch_;
        ack.channelsLive = liveMask();
        ack.config = streamConfig();
        ack.minSupported = 1;
        sendOnConnection(VelvaneMessage(ack), connection, sender);
        log("helloAck sent guest=" + id.upperText() + " endpoint=" + numericHostPort(sender) + " via=nwconnection");
        return;
    }
    if (const auto* sync = message.as<M::SyncRequest>()) {
        if (!noteGuestContact(sync->guestID, sender, connection, "Guest")) return;
        M::SyncReply reply;
        reply.guestID = sync->guestID;
        reply.t0 = sync->t0;
        reply.t1 = receivedNs;
        reply.channelsLive = liveMask();
        reply.t2 = hostClock_.nowNs();
        sendOnConnection(VelvaneMessage(reply), connection, std::nullopt);
        return;
    }
    if (const auto* status = message.as<M::Status>()) {
        if (!noteGuestContact(status->guestID, sender, connection, "Guest")) return;
        if (auto* record = findGuest(status->guestID)) {
            record->offsetNs = status->offsetNs;
            record->rttNs = status->rttNs;
            record->sampleCount = status->sampleCount;
            publishGuestsSnapshot();
        }
        return;
    }
    if (const auto* goodbye = message.as<M::Goodbye>()) {
        removeGuest(goodbye->guestID);
        rebuildDestinations();
        publishGuestsSnapshot();
        return;
    }
    if (const auto* subscribe = message.as<M::Subscribe>()) {
        if (!noteGuestContact(subscribe->guestID, sender, connection, "Guest")) return;
        const auto channel = protocol::channelFromRaw(subscribe->channel);
        if (auto* record = findGuest(subscribe->guestID)) record->channel = channel;
        log("subscribe guest=" + subscribe->guestID.upperText() + " channel=" +
            (channel ? std::string(protocol::channelWord(*channel)) : std::to_string(subscribe->channel)) +
            " endpoint=" + numericHostPort(sender));
        rebuildDestinations();
        publishGuestsSnapshot();
        return;
    }
    if (const auto* djHello = message.as<M::DJHello>()) {
        rememberDJ(djHello->djID, sender, connection);
        log("conn host request djHello dj=" + djHello->djID.upperText() + " name=" + djHello->name +
            " endpoint=" + numericHostPort(sender));
        sendOnConnection(VelvaneMessage(M::DJHelloAck{sessionID_, 0}), connection, sender);
        const auto cb = callbacks();
        if (cb->onDJHello) cb->onDJHello(djHello->djID, djHello->name);
        return;
    }
    if (const auto* unsubscribe = message.as<M::Unsubscribe>()) {
        if (!noteGuestContact(unsubscribe->guestID, sender, connection, "Guest")) return;
        if (auto* record = findGuest(unsubscribe->guestID)) record->channel.reset();
        rebuildDestinations();
        publishGuestsSnapshot();
        return;
    }
}

void HostNetworkCore::sweepStaleEntries() { sweepConnections(hostClock_.nowNs()); }

}  // namespace velvane::network
