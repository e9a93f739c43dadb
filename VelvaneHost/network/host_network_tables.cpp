// The engine's table operations (heartbeat prune, mute, kick, DJ registration) and the
// coalesced guest snapshot. Each posts its work to the network queue.
#include "network/host_network_core.h"

#include "network/inbound_dispatcher.h"
#include "network/peer_table.h"
#include "network/recent_frames.h"
#include "network/replay_ledger.h"

#include <unordered_map>

namespace velvane::network {

namespace {

// The table appends a guest that joins: the list is the copy's records, then the records made
// since, in order. An id that left and joined again meanwhile stands once, where it joined last.
std::shared_ptr<const std::vector<HostGuestRecord>> withJoined(const std::vector<HostGuestRecord>& copy,
                                                               const std::vector<HostGuestRecord>& joined) {
    std::unordered_map<protocol::Uuid, std::size_t> lastJoin;
    for (std::size_t i = 0; i < joined.size(); ++i) lastJoin[joined[i].id] = i;
    auto list = std::make_shared<std::vector<HostGuestRecord>>();
    list->reserve(copy.size() + lastJoin.size());
    for (const auto& record : copy) {
        if (!lastJoin.contains(record.id)) list->push_back(record);
    }
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (lastJoin.at(joined[i].id) == i) list->push_back(joined[i]);
    }
    return list;
}

}  // namespace

using protocol::Uuid;
using protocol::VelvaneChannel;
using protocol::VelvaneMessage;

void HostNetworkCore::pruneStaleGuests() {
    onNetQueue([](HostNetworkCore& self) {
        RUN_ON(self.netQueue_);
        const auto now = self.hostClock_.nowNs();
        const auto staleNs = static_cast<platform::HostNanos>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(self.kGuestStaleAfter).count());
        std::vector<HostGuestRecord> stale;
        for (const auto& record : self.table_->guests()) {
            if (now > record.lastHeardNs && now - record.lastHeardNs > staleNs) stale.push_back(record);
        }
        // Housekeeping of the tables outside traffic grows rides on the same 1 s tick.
        self.dispatcher_->sweep();
        self.replayLedger_->sweep(self.recentFrames_->edges(), now);
        if (stale.empty()) return;
        std::vector<Uuid> ids;
        for (const auto& record : stale) {
            self.log("heartbeat timeout guest=" + record.id.upperText() + " endpoint=" + numericHostPort(record.address));
            ids.push_back(record.id);
        }
        self.table_->removeGuests(ids);
        self.rebuildDestinations();
        self.publishGuestsSnapshot();
    });
}

void HostNetworkCore::setGuestMuted(const Uuid& guest, VelvaneChannel channel, bool muted) {
    onNetQueue([guest, channel, muted](HostNetworkCore& self) {
        auto* record = self.table_->findGuest(guest);
        if (!record) return;
        const auto bit = protocol::channelBit(channel);
        record->mutedMask = muted ? static_cast<std::uint8_t>(record->mutedMask | bit)
                                  : static_cast<std::uint8_t>(record->mutedMask & ~bit);
        self.rebuildDestinations();
        self.publishGuestsSnapshot();
        self.deliverToGuest(VelvaneMessage(VelvaneMessage::GuestMute{protocol::GuestMuteWire{
                                guest, protocol::rawValue(channel), muted ? std::uint8_t{1} : std::uint8_t{0}}}),
                            guest);
    });
}

void HostNetworkCore::kickGuest(const Uuid& guest) {
    onNetQueue([guest](HostNetworkCore& self) {
        self.table_->kickCooldown().recordKick(guest, self.wallClock_.now());
        self.table_->noteKickSent(guest, self.hostClock_.nowNs());
        // Sent while the guest's connection and record still exist.
        self.deliverToGuest(VelvaneMessage(VelvaneMessage::GuestKick{protocol::GuestKickWire{guest, 0}}), guest);
        self.table_->removeGuest(guest);
        self.table_->unbindID(guest);
        self.rebuildDestinations();
        self.publishGuestsSnapshot();
    });
}

void HostNetworkCore::registerDJ(const Uuid& dj) {
    onNetQueue([dj](HostNetworkCore& self) { self.table_->registerDJ(dj, self.hostClock_.nowNs()); });
}

void HostNetworkCore::removeDJ(const Uuid& dj) {
    // Its first-frame note stays: a DJ admitted again does not log its first frame twice.
    onNetQueue([dj](HostNetworkCore& self) { self.table_->forgetDJ(dj, /*keepFirstAudioMark=*/true); });
}

std::vector<Uuid> HostNetworkCore::registeredDJs() const { return table_->registeredDJs(); }

void HostNetworkCore::publishGuestsSnapshot() {
    RUN_ON(netQueue_);
    // Who is in the table changed: readers see it at once when no delivery is pending, else
    // with that delivery. A storm of joins copies the table once per delivery period, not once
    // per join.
    if (guestsPublishPending_) {
        guestsSnapshotStale_ = true;
    } else {
        replaceGuestsSnapshot();
    }
    armGuestsDelivery();
}

void HostNetworkCore::publishGuestJoined(const Uuid& id) {
    RUN_ON(netQueue_);
    if (!guestsPublishPending_) {
        publishGuestsSnapshot();
        return;
    }
    // A storm of joins: each new record is set aside for readers; the table is copied once, by
    // the pending delivery.
    if (const auto* record = table_->findGuest(id)) {
        platform::MutexLock lock(guestsMutex_);
        joinedSince_.push_back(*record);
    }
    scheduleGuestsDelivery();
}

void HostNetworkCore::scheduleGuestsDelivery() {
    RUN_ON(netQueue_);
    // Reports change the figures of every guest every second: the table is copied once per
    // delivery for them, never once per report.
    guestsSnapshotStale_ = true;
    armGuestsDelivery();
}

void HostNetworkCore::armGuestsDelivery() {
    RUN_ON(netQueue_);
    if (guestsPublishPending_) return;
    guestsPublishPending_ = true;
    netQueue_.postAfter(kGuestsPublishDelay,
                        platform::weakly(shared_from_this(), [](HostNetworkCore& self) { self.flushGuestsSnapshot(); }));
}

std::shared_ptr<const std::vector<HostGuestRecord>> HostNetworkCore::replaceGuestsSnapshot() {
    RUN_ON(netQueue_);
    auto snapshot = std::make_shared<const std::vector<HostGuestRecord>>(table_->guests());
    guestsSnapshotStale_ = false;
    guestTableCopies_.fetch_add(1, std::memory_order_relaxed);
    std::vector<HostGuestRecord> joined;  // released after the lock
    platform::MutexLock lock(guestsMutex_);
    guestsSnapshot_ = snapshot;
    joined.swap(joinedSince_);
    return snapshot;
}

void HostNetworkCore::flushGuestsSnapshot() {
    RUN_ON(netQueue_);
    guestsPublishPending_ = false;
    // Nothing changed since the list a join published at once: that list is delivered.
    const auto snapshot = guestsSnapshotStale_ ? replaceGuestsSnapshot() : guestsSnapshot();
    const auto cb = callbacks();
    if (cb->onGuestsChanged) cb->onGuestsChanged(*snapshot);
}

std::shared_ptr<const std::vector<HostGuestRecord>> HostNetworkCore::guestsSnapshot() const {
    platform::MutexLock lock(guestsMutex_);
    if (!joinedSince_.empty()) {
        guestsSnapshot_ = withJoined(*guestsSnapshot_, joinedSince_);
        joinedSince_.clear();
    }
    return guestsSnapshot_;
}

}  // namespace velvane::network
