/*
 * Keeps the peers' state in several containers that must change together, with each method
 * updating those that belong to its change. Connections sit under their peer key, and a second map
 * leads from guest and DJ ids to the same objects, so dropping one has to clear both. Guest
 * records lie in a vector with an index of positions, which is rewritten whenever records move. A
 * DJ's address, hearing time, reassembler and first-audio mark are separate maps under one id, and
 * changes to the id set are copied to a list behind a mutex for other threads.
 */
#include "network/peer_table.h"

namespace velvane::network {

using protocol::Uuid;

PeerTable::ConnectionPtr PeerTable::connectionAt(const PeerKey& key) const {
    RUN_ON(queue_);
    auto it = connections_.find(key);
    // A failed or cancelled connection still in the table counts as none here; open() can then put
    // a new one in its place.
    if (it != connections_.end() && it->second->isUsable()) return it->second;
    return nullptr;
}

PeerTable::ConnectionPtr PeerTable::open(const sockaddr_storage& from, std::shared_ptr<UDPSocket> socket,
                                         ConnectionPtr& evicted) {
    RUN_ON(queue_);
    // Cleared first, so a non-null value after the call means that this call pushed a peer out.
    evicted.reset();
    if (connections_.size() >= HostNetworkLimits::kMaxConnections) {
        // Full: the peer heard from longest ago makes room.
        auto oldest = connections_.begin();
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            // Strictly less: among peers heard at the same time, the first one met stays the
            // choice.
            if (it->second->lastHeardNs < oldest->second->lastHeardNs) oldest = it;
        }
        evicted = oldest->second;
        evicted->cancel();
        // The cancel alone would leave the map entry and the id bindings behind; evicted keeps the
        // object alive for the caller once the tables let go.
        drop(evicted);
    }
    // lastHeardNs starts at 0, so the caller has to set it: until then this connection looks like
    // the one heard longest ago and would be the next to make room.
    auto connection = std::make_shared<PeerConnection>(nextConnectionIdentity_++, from, std::move(socket));
    connections_[connection->key()] = connection;
    connection->markReady();
    return connection;
}

void PeerTable::drop(const ConnectionPtr& connection) {
    RUN_ON(queue_);
    auto it = connections_.find(connection->key());
    // The pointer is compared as well as the key, so dropping an old connection leaves a newer one
    // at the same address in place.
    if (it != connections_.end() && it->second == connection) connections_.erase(it);
    // Several ids can point at one connection, so the whole map is searched.
    std::erase_if(connectionByID_, [&](const auto& entry) { return entry.second == connection; });
}

std::vector<PeerTable::ConnectionPtr> PeerTable::idleConnections(platform::HostNanos now) const {
    RUN_ON(queue_);
    std::vector<ConnectionPtr> idle;
    for (const auto& [key, connection] : connections_) {
        // A connection heard at or after now is not idle, and the subtraction is made only when it
        // gives a positive age. Heard at 10 s, a connection is still kept at 70 s and listed just
        // after, since the limit of 60 s must be exceeded.
        if (now > connection->lastHeardNs &&
            now - connection->lastHeardNs > static_cast<platform::HostNanos>(HostNetworkLimits::kConnectionIdleNs)) {
            idle.push_back(connection);
        }
    }
    return idle;
}

std::vector<PeerTable::ConnectionPtr> PeerTable::connections() const {
    RUN_ON(queue_);
    std::vector<ConnectionPtr> all;
    all.reserve(connections_.size());
    for (const auto& [key, connection] : connections_) all.push_back(connection);
    return all;
}

std::vector<PeerTable::ConnectionPtr> PeerTable::takeConnections() {
    RUN_ON(queue_);
    // Copied before the maps are cleared, so the caller can still cancel the connections. Guest
    // records and DJ entries stay.
    auto all = connections();
    connections_.clear();
    connectionByID_.clear();
    return all;
}

PeerTable::ConnectionPtr PeerTable::connectionFor(const sockaddr_storage& address) const {
    RUN_ON(queue_);
    const PeerKey key = PeerKey::of(address);
    // Unlike connectionAt(), this does not look at the state, so the result may be a connection
    // whose send() answers ENOTCONN.
    if (auto it = connections_.find(key); it != connections_.end()) return it->second;
    if (auto guest = guestByPeer_.find(key); guest != guestByPeer_.end()) {
        if (auto it = connectionByID_.find(guest->second); it != connectionByID_.end()) return it->second;
    }
    return nullptr;
}

void PeerTable::bindID(const Uuid& id, const ConnectionPtr& connection) {
    RUN_ON(queue_);
    connectionByID_[id] = connection;
}

void PeerTable::unbindID(const Uuid& id) {
    RUN_ON(queue_);
    connectionByID_.erase(id);
}

PeerTable::ConnectionPtr PeerTable::connectionOf(const Uuid& id) const {
    RUN_ON(queue_);
    auto it = connectionByID_.find(id);
    return it == connectionByID_.end() ? nullptr : it->second;
}

bool PeerTable::hasBinding(const Uuid& id) const {
    RUN_ON(queue_);
    return connectionByID_.contains(id);
}

std::optional<Uuid> PeerTable::idOnConnection(const ConnectionPtr& connection) const {
    RUN_ON(queue_);
    // Two passes, because the map has no useful order: a guest id met first must not hide a DJ id
    // on the same connection.
    for (const auto& [id, candidate] : connectionByID_) {
        if (candidate == connection && djIDs_.contains(id)) return id;
    }
    for (const auto& [id, candidate] : connectionByID_) {
        if (candidate == connection) return id;
    }
    return std::nullopt;
}

const std::vector<HostGuestRecord>& PeerTable::guests() const {
    RUN_ON(queue_);
    return guests_;
}

HostGuestRecord* PeerTable::findGuest(const Uuid& id) {
    RUN_ON(queue_);
    const auto it = guestIndex_.find(id);
    // Points into the vector, so it holds only until a guest is added or removed.
    return it == guestIndex_.end() ? nullptr : &guests_[it->second];
}

bool PeerTable::removeGuest(const Uuid& id) {
    RUN_ON(queue_);
    const auto it = guestIndex_.find(id);
    if (it == guestIndex_.end()) return false;
    // The position is read before the erase, which invalidates the iterator.
    const std::size_t at = it->second;
    guestIndex_.erase(it);
    guests_.erase(guests_.begin() + static_cast<std::ptrdiff_t>(at));
    // The records behind it moved up by one.
    for (std::size_t i = at; i < guests_.size(); ++i) guestIndex_[guests_[i].id] = i;
    return true;
}

std::size_t PeerTable::removeGuests(const std::vector<Uuid>& ids) {
    RUN_ON(queue_);
    std::size_t removed = 0;
    for (const auto& id : ids) {
        // Erasing from the index marks the record for removal below, and an id listed twice is
        // counted once.
        if (guestIndex_.erase(id) != 0) removed += 1;
    }
    if (removed == 0) return 0;
    // One pass over the table, however many leave at once (a crowd timing out together).
    std::size_t kept = 0;
    // Keeps the order of arrival. With A, B, C, D and B and D leaving, A stays at 0, C moves to 1,
    // the table shrinks to 2 and C's index becomes 1.
    for (std::size_t i = 0; i < guests_.size(); ++i) {
        if (!guestIndex_.contains(guests_[i].id)) continue;
        if (kept != i) guests_[kept] = std::move(guests_[i]);
        kept += 1;
    }
    guests_.resize(kept);
    for (std::size_t i = 0; i < guests_.size(); ++i) guestIndex_[guests_[i].id] = i;
    return removed;
}

void PeerTable::addGuest(HostGuestRecord record) {
    RUN_ON(queue_);
    // The size before the append is the new record's position, so the index entry has to be made
    // before push_back.
    const auto [it, added] = guestIndex_.try_emplace(record.id, guests_.size());
    if (!added) {
        guests_[it->second] = std::move(record);
        return;
    }
    guests_.push_back(std::move(record));
}

void PeerTable::noteGuestAddress(const PeerKey& key, const Uuid& id) {
    RUN_ON(queue_);
    // The first id noted for an address keeps it until the next refresh, also when its guest has
    // been removed meanwhile.
    guestByPeer_.try_emplace(key, id);
}

void PeerTable::refreshGuestAddresses() {
    RUN_ON(queue_);
    std::unordered_map<PeerKey, Uuid, PeerKeyHash> byPeer;
    // Where two records share an address, the earlier arrival gets it.
    for (const auto& record : guests_) byPeer.try_emplace(PeerKey::of(record.address), record.id);
    guestByPeer_.swap(byPeer);
}

bool PeerTable::isGuestAddress(const PeerKey& key) const {
    RUN_ON(queue_);
    return guestByPeer_.contains(key);
}

bool PeerTable::isDJ(const Uuid& id) const {
    RUN_ON(queue_);
    return djIDs_.contains(id);
}

const std::set<Uuid>& PeerTable::djIDs() const {
    RUN_ON(queue_);
    return djIDs_;
}

std::vector<Uuid> PeerTable::registeredDJs() const {
    // Guarded by the mutex instead of the queue, so there is no queue check.
    platform::MutexLock lock(publishedDJsMutex_);
    return publishedDJs_;
}

void PeerTable::publishDJIDs() {
    RUN_ON(queue_);
    // The list is built before locking and the old one is freed after unlocking, so readers wait
    // only for the swap.
    std::vector<Uuid> ids(djIDs_.begin(), djIDs_.end());
    platform::MutexLock lock(publishedDJsMutex_);
    publishedDJs_.swap(ids);
}

std::size_t PeerTable::djCount() const {
    RUN_ON(queue_);
    return djIDs_.size();
}

void PeerTable::registerDJ(const Uuid& dj, platform::HostNanos now) {
    RUN_ON(queue_);
    if (djIDs_.insert(dj).second) publishDJIDs();
    // A DJ already heard keeps its time. A new one starts at now, because sweep() treats an id
    // without a time as quiet.
    djLastHeardNs_.try_emplace(dj, now);
}

void PeerTable::rememberDJ(const Uuid& dj, const sockaddr_storage& sender, const ConnectionPtr& connection,
                           platform::HostNanos now) {
    RUN_ON(queue_);
    if (djIDs_.insert(dj).second) publishDJIDs();
    djAddresses_[dj] = sender;
    djLastHeardNs_[dj] = now;
    connectionByID_[dj] = connection;
    // Puts the connection under its key even if the table had none or another one there.
    connections_[connection->key()] = connection;
}

void PeerTable::forgetDJ(const Uuid& dj, bool keepFirstAudioMark) {
    RUN_ON(queue_);
    if (djIDs_.erase(dj) > 0) publishDJIDs();
    djAddresses_.erase(dj);
    djLastHeardNs_.erase(dj);
    djReassemblers_.erase(dj);
    if (!keepFirstAudioMark) loggedFirstAudio_.erase(dj);
    connectionByID_.erase(dj);
}

void PeerTable::clearDJs() {
    RUN_ON(queue_);
    // The ids' connection bindings are left alone, unlike in forgetDJ().
    djIDs_.clear();
    publishDJIDs();
    djAddresses_.clear();
    djLastHeardNs_.clear();
    djReassemblers_.clear();
    loggedFirstAudio_.clear();
}

bool PeerTable::hasDJAddress(const Uuid& dj) const {
    RUN_ON(queue_);
    return djAddresses_.contains(dj);
}

bool PeerTable::djAddressMatches(const Uuid& dj, const sockaddr_storage& sender) const {
    RUN_ON(queue_);
    sockaddr_storage stored{};
    if (auto it = djAddresses_.find(dj); it != djAddresses_.end()) stored = it->second;
    // Compared by peer key, so the plain IPv4 and the IPv4-mapped form of one address match.
    return PeerKey::of(stored) == PeerKey::of(sender);
}

std::optional<platform::HostNanos> PeerTable::djLastHeard(const Uuid& dj) const {
    RUN_ON(queue_);
    auto it = djLastHeardNs_.find(dj);
    if (it == djLastHeardNs_.end()) return std::nullopt;
    return it->second;
}

std::vector<sockaddr_storage> PeerTable::djAddresses() const {
    RUN_ON(queue_);
    std::vector<sockaddr_storage> addresses;
    addresses.reserve(djAddresses_.size());
    for (const auto& [id, address] : djAddresses_) addresses.push_back(address);
    return addresses;
}

protocol::FrameReassembler& PeerTable::reassemblerOf(const Uuid& dj) {
    RUN_ON(queue_);
    // Creates the reassembler on first use, for an unregistered id too; sweep() removes those
    // without a seat. The reference holds until the DJ's entry is erased.
    return djReassemblers_[dj];
}

bool PeerTable::markFirstAudio(const Uuid& dj) {
    RUN_ON(queue_);
    return loggedFirstAudio_.insert(dj).second;
}

protocol::GuestKickCooldown& PeerTable::kickCooldown() {
    RUN_ON(queue_);
    return kickCooldown_;
}

bool PeerTable::admitKickReminder(const Uuid& id, platform::HostNanos now, platform::HostNanos interval) {
    RUN_ON(queue_);
    auto [it, fresh] = kickResentNs_.try_emplace(id, now);
    // A refusal leaves the stored time alone, so frequent requests cannot put off the next
    // reminder. With an interval of 5, one admitted at 10 is followed by a refusal at 14 and
    // another admission at 15.
    if (!fresh && now - it->second < interval) return false;
    it->second = now;
    return true;
}

void PeerTable::noteKickSent(const Uuid& id, platform::HostNanos now) {
    RUN_ON(queue_);
    // Overwrites the time unconditionally, so a kick just sent also holds back the reminder for a
    // full interval.
    kickResentNs_[id] = now;
}

bool PeerTable::admitReplay(const Uuid& id, platform::HostNanos now, platform::HostNanos interval) {
    RUN_ON(queue_);
    auto [it, fresh] = lastReplayNs_.try_emplace(id, now);
    if (!fresh && now - it->second < interval) return false;
    it->second = now;
    return true;
}

void PeerTable::sweepPerID(platform::HostNanos now, platform::WallTime wallNow, platform::HostNanos replayInterval) {
    RUN_ON(queue_);
    // Must run first: the reminder times are then dropped in the same pass as the kicks they
    // belong to.
    kickCooldown_.pruneExpired(wallNow);
    const auto& kicked = kickCooldown_.kickedAt();
    std::erase_if(kickResentNs_, [&](const auto& entry) { return !kicked.contains(entry.first); });
    // Such an entry would no longer refuse a replay at this interval, so dropping it changes no
    // answer.
    std::erase_if(lastReplayNs_, [&](const auto& entry) { return now - entry.second >= replayInterval; });
}

PeerTable::Sizes PeerTable::sizes() const {
    RUN_ON(queue_);
    Sizes sizes;
    sizes.guests = guests_.size();
    sizes.connections = connections_.size();
    // Counts DJ bindings as well, since both kinds of id share the map.
    sizes.connectionsByGuest = connectionByID_.size();
    sizes.djs = djIDs_.size();
    sizes.djAddresses = djAddresses_.size();
    sizes.reassemblers = djReassemblers_.size();
    for (const auto& [dj, reassembler] : djReassemblers_) sizes.partialFrames += reassembler.openPartials();
    sizes.kickCooldown = kickCooldown_.kickedAt().size();
    sizes.perIDEntries = kickResentNs_.size() + lastReplayNs_.size();
    return sizes;
}

}  // namespace velvane::network
