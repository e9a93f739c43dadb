// The guest and DJ tables of the network core, the heartbeat prune, the host's mute and kick,
// and the coalesced guest snapshot. Everything here runs on the network queue.
#include "network/host_network_core.h"

namespace velvane::network {

using protocol::Uuid;
using protocol::VelvaneChannel;
using protocol::VelvaneMessage;

HostGuestRecord* HostNetworkCore::findGuest(const Uuid& id) {
    for (auto& record : guests_) {
        if (record.id == id) return &record;
    }
    return nullptr;
}

bool HostNetworkCore::removeGuest(const Uuid& id) {
    const auto before = guests_.size();
    std::erase_if(guests_, [&](const HostGuestRecord& record) { return record.id == id; });
    return guests_.size() != before;
}

void HostNetworkCore::pruneStaleGuests() {
    onNetQueue([](HostNetworkCore& self) {
        const auto now = self.wallClock_.now();
        std::vector<HostGuestRecord> stale;
        for (const auto& record : self.guests_) {
            if (now - record.lastHeard > self.kGuestStaleAfter) stale.push_back(record);
        }
        // Housekeeping of the tables outside traffic grows rides on the same 1 s tick.
        self.sweepStaleEntries();
        if (stale.empty()) return;
        for (const auto& record : stale) {
            self.log("heartbeat timeout guest=" + record.id.upperText() + " endpoint=" + numericHostPort(record.address));
            self.removeGuest(record.id);
        }
        self.rebuildDestinations();
        self.publishGuestsSnapshot();
    });
}

void HostNetworkCore::setGuestMuted(const Uuid& guest, VelvaneChannel channel, bool muted) {
    onNetQueue([guest, channel, muted](HostNetworkCore& self) {
        auto* record = self.findGuest(guest);
        if (!record) return;
        const auto bit = protocol::channelBit(channel);
        record->mutedMask = muted ? static_cast<std::uint8_t>(record->mutedMask | bit)
                                  : static_cast<std::uint8_t>(record->mutedMask & ~bit);
        self.rebuildDestinations();
        self.publishGuestsSnapshot();
        self.deliverToGuest(VelvaneMessage(VelvaneMessage::GuestMute{
                                protocol::GuestMuteWire{guest, protocol::rawValue(channel), muted ? std::uint8_t{1} : std::uint8_t{0}}}),
                            guest);
    });
}

void HostNetworkCore::kickGuest(const Uuid& guest) {
    onNetQueue([guest](HostNetworkCore& self) {
        self.kickCooldown_.recordKick(guest, self.wallClock_.now());
        self.kickResentNs_[guest] = self.hostClock_.nowNs();
        // Sent while the guest's connection and record still exist.
        self.deliverToGuest(VelvaneMessage(VelvaneMessage::GuestKick{protocol::GuestKickWire{guest, 0}}), guest);
        self.removeGuest(guest);
        {
            std::lock_guard lock(self.connectionMutex_);
            self.connectionByGuest_.erase(guest);
        }
        self.rebuildDestinations();
        self.publishGuestsSnapshot();
    });
}

void HostNetworkCore::registerDJ(const Uuid& dj) {
    onNetQueue([dj](HostNetworkCore& self) {
        self.djIDs_.insert(dj);
        self.djLastHeardNs_.try_emplace(dj, self.hostClock_.nowNs());
    });
}

void HostNetworkCore::removeDJ(const Uuid& dj) {
    onNetQueue([dj](HostNetworkCore& self) {
        self.djIDs_.erase(dj);
        self.djAddresses_.erase(dj);
        self.djLastHeardNs_.erase(dj);
        self.djReassemblers_.erase(dj);
        std::lock_guard lock(self.connectionMutex_);
        self.connectionByGuest_.erase(dj);
    });
}

void HostNetworkCore::rememberDJ(const Uuid& dj, const sockaddr_storage& sender, const ConnectionPtr& connection) {
    djIDs_.insert(dj);
    djAddresses_[dj] = sender;
    djLastHeardNs_[dj] = hostClock_.nowNs();
    {
        std::lock_guard lock(connectionMutex_);
        connectionByGuest_[dj] = connection;
    }
    rememberPeer(connection);
    // A guest record under a DJ's id goes; its audio destinations and the published list go
    // with it, so the fan-out never keeps sending to a record that no longer exists.
    if (removeGuest(dj)) {
        rebuildDestinations();
        publishGuestsSnapshot();
    }
}

void HostNetworkCore::forgetDJ(const Uuid& dj) {
    djIDs_.erase(dj);
    djAddresses_.erase(dj);
    djLastHeardNs_.erase(dj);
    djReassemblers_.erase(dj);
    loggedFirstAudio_.erase(dj);
    std::lock_guard lock(connectionMutex_);
    connectionByGuest_.erase(dj);
}

bool HostNetworkCore::djAddressMatches(const Uuid& dj, const sockaddr_storage& sender) const {
    sockaddr_storage stored{};
    if (auto it = djAddresses_.find(dj); it != djAddresses_.end()) stored = it->second;
    return PeerKey::of(stored) == PeerKey::of(sender);
}

std::optional<Uuid> HostNetworkCore::djIDForConnection(const ConnectionPtr& connection) const {
    std::lock_guard lock(connectionMutex_);
    for (const auto& [id, candidate] : connectionByGuest_) {
        if (candidate == connection && djIDs_.contains(id)) return id;
    }
    for (const auto& [id, candidate] : connectionByGuest_) {
        if (candidate == connection) return id;
    }
    return std::nullopt;
}

void HostNetworkCore::publishGuestsSnapshot() {
    {
        std::lock_guard lock(guestsMutex_);
        guestsSnapshot_ = guests_;
    }
    if (guestsPublishPending_) return;
    guestsPublishPending_ = true;
    netQueue_.postAfter(kGuestsPublishDelay,
                        platform::weakly(shared_from_this(), [](HostNetworkCore& self) { self.flushGuestsSnapshot(); }));
}

void HostNetworkCore::flushGuestsSnapshot() {
    guestsPublishPending_ = false;
    const auto cb = callbacks();
    if (!cb->onGuestsChanged) return;
    std::vector<HostGuestRecord> snapshot;
    {
        std::lock_guard lock(guestsMutex_);
        snapshot = guestsSnapshot_;
    }
    cb->onGuestsChanged(snapshot);
}

std::vector<HostGuestRecord> HostNetworkCore::guestsSnapshot() const {
    std::lock_guard lock(guestsMutex_);
    return guestsSnapshot_;
}

}  // namespace velvane::network
