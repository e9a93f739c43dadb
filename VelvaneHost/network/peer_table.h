#pragma once
// Who the network core knows: one peer connection per remote address, the guest records, the
// registered DJs with their addresses and frame reassemblers, and the kick cooldown with the
// per-id reminders that go with it.
//
// Owning queue: the network queue. Every method checks it, and the tables are read and
// written only there; the fan-out's send thread never looks here (each of its destinations
// carries its own socket and address, made by the core's destination rebuild).
//
// Connections are found by the peer key of their remote address, which covers the plain IPv4
// and the IPv4-mapped form; a guest's or DJ's id also points at the connection it was last
// heard on. A connection leaves every table when it fails or is cancelled.

#include "network/host_guest_record.h"
#include "network/peer_connection.h"
#include "network/socket_address.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"
#include "protocol/frame_reassembler.h"
#include "protocol/guest_kick_cooldown.h"
#include "protocol/uuid.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace velvane::network {

// Bounds of the tables that outside traffic can grow.
struct HostNetworkLimits {
    static constexpr std::size_t kMaxConnections = 4096;        // peers with a connection
    static constexpr std::size_t kMaxGuests = 4096;             // guest records
    static constexpr std::uint32_t kMaxGuestIDsPerPeer = 8;     // distinct guest ids one address may introduce
    static constexpr std::size_t kMaxDJs = 32;                  // registered DJ ids
    static constexpr std::int64_t kConnectionIdleNs = 60'000'000'000;  // a silent peer's connection is swept
    // Per-peer lines (hello/join, helloAck sent, subscribe, djHello request): each id's line of
    // one kind at most once per interval, and all ids together at most this many per second.
    static constexpr std::int64_t kPeerLogIntervalNs = 1'000'000'000;
    static constexpr std::size_t kPeerLogLinesPerSecond = 512;
    // One address's DJ lines of one kind, whatever ids it makes up: this many at once, then
    // one per kPeerLogIntervalNs.
    static constexpr std::uint64_t kPeerAddressLogBurst = 3;
    static constexpr std::size_t kMaxPeerLogLimiters = 8 * (kMaxGuests + kMaxDJs);
};

class PeerTable {
public:
    using ConnectionPtr = std::shared_ptr<PeerConnection>;

    explicit PeerTable(platform::TaskQueue& netQueue) : queue_(netQueue) {}
    PeerTable(const PeerTable&) = delete;
    PeerTable& operator=(const PeerTable&) = delete;

    // --- Connections ---
    // The usable connection of a remote address, if any.
    [[nodiscard]] ConnectionPtr connectionAt(const PeerKey& key) const;
    // Opens a connection for a new remote address on the listening socket (null: its sends fail
    // with EBADF). When the table is full, the peer heard from longest ago is cancelled, dropped
    // and returned in `evicted`.
    ConnectionPtr open(const sockaddr_storage& from, std::shared_ptr<UDPSocket> socket, ConnectionPtr& evicted);
    // Removes a connection from every table.
    void drop(const ConnectionPtr& connection);
    // Connections silent for longer than the idle limit.
    [[nodiscard]] std::vector<ConnectionPtr> idleConnections(platform::HostNanos now) const;
    [[nodiscard]] std::vector<ConnectionPtr> connections() const;
    // Empties the connection tables and hands back what they held.
    [[nodiscard]] std::vector<ConnectionPtr> takeConnections();
    // The connection of an address: by its peer key, else through the guest recorded at it.
    [[nodiscard]] ConnectionPtr connectionFor(const sockaddr_storage& address) const;

    // --- Ids and their connections ---
    void bindID(const protocol::Uuid& id, const ConnectionPtr& connection);
    void unbindID(const protocol::Uuid& id);
    [[nodiscard]] ConnectionPtr connectionOf(const protocol::Uuid& id) const;
    [[nodiscard]] bool hasBinding(const protocol::Uuid& id) const;
    // The id last heard on a connection, a DJ's before a guest's.
    [[nodiscard]] std::optional<protocol::Uuid> idOnConnection(const ConnectionPtr& connection) const;

    // --- Guests (table order: order of arrival) ---
    [[nodiscard]] const std::vector<HostGuestRecord>& guests() const;
    // By id through an index: every guest datagram looks its sender up.
    [[nodiscard]] HostGuestRecord* findGuest(const protocol::Uuid& id);
    bool removeGuest(const protocol::Uuid& id);
    // Removes every listed guest in one pass; how many were in the table.
    std::size_t removeGuests(const std::vector<protocol::Uuid>& ids);
    // A record under an id already in the table replaces that record in place.
    void addGuest(HostGuestRecord record);
    // Remembers which guest id an address belongs to, for connectionFor; refreshGuestAddresses
    // rebuilds the whole map from the records.
    void noteGuestAddress(const PeerKey& key, const protocol::Uuid& id);
    void refreshGuestAddresses();
    // A guest's record was last heard from this address: its connection decides which socket
    // the guest's audio leaves from.
    [[nodiscard]] bool isGuestAddress(const PeerKey& key) const;

    // --- DJs ---
    [[nodiscard]] bool isDJ(const protocol::Uuid& id) const;
    [[nodiscard]] const std::set<protocol::Uuid>& djIDs() const;
    [[nodiscard]] std::size_t djCount() const;
    // A copy of the registered DJ ids, in id order, as of the last change. Any thread.
    [[nodiscard]] std::vector<protocol::Uuid> registeredDJs() const;
    void registerDJ(const protocol::Uuid& dj, platform::HostNanos now);
    // Records a DJ datagram: the id, its address, when it was heard and its connection.
    void rememberDJ(const protocol::Uuid& dj, const sockaddr_storage& sender, const ConnectionPtr& connection,
                    platform::HostNanos now);
    // Forgets the DJ; `keepFirstAudioMark` keeps the note that its first frame was logged.
    void forgetDJ(const protocol::Uuid& dj, bool keepFirstAudioMark);
    void clearDJs();
    [[nodiscard]] bool hasDJAddress(const protocol::Uuid& dj) const;
    // The DJ's stored address (the all-zero address when none) has the sender's peer key.
    [[nodiscard]] bool djAddressMatches(const protocol::Uuid& dj, const sockaddr_storage& sender) const;
    [[nodiscard]] std::optional<platform::HostNanos> djLastHeard(const protocol::Uuid& dj) const;
    [[nodiscard]] std::vector<sockaddr_storage> djAddresses() const;
    [[nodiscard]] protocol::FrameReassembler& reassemblerOf(const protocol::Uuid& dj);
    // True the first time for each DJ since it was last forgotten.
    bool markFirstAudio(const protocol::Uuid& dj);

    // --- Kick cooldown and per-id reminders ---
    [[nodiscard]] protocol::GuestKickCooldown& kickCooldown();
    // True when a guestKick reminder may go to the id now (at most one per interval); records it.
    bool admitKickReminder(const protocol::Uuid& id, platform::HostNanos now, platform::HostNanos interval);
    void noteKickSent(const protocol::Uuid& id, platform::HostNanos now);
    // True when a replay may go to the guest now (at most one per interval); records it.
    bool admitReplay(const protocol::Uuid& id, platform::HostNanos now, platform::HostNanos interval);

    // Drops the per-id entries that no longer matter and forgets the DJs that hold no seat
    // (`seated` answers for a DJ id) and were unheard for `pendingDJStale`; returns those.
    template <class Seated>
    std::vector<protocol::Uuid> sweep(platform::HostNanos now, platform::WallTime wallNow,
                                      platform::HostNanos replayInterval, platform::HostNanos pendingDJStale,
                                      Seated seated);

    struct Sizes {
        std::size_t guests = 0;
        std::size_t connections = 0;
        std::size_t connectionsByGuest = 0;
        std::size_t djs = 0;
        std::size_t djAddresses = 0;
        std::size_t reassemblers = 0;
        std::size_t partialFrames = 0;  // unfinished frames held by all reassemblers
        std::size_t perIDEntries = 0;
        std::size_t kickCooldown = 0;
    };
    [[nodiscard]] Sizes sizes() const;

private:
    void publishDJIDs();
    void sweepPerID(platform::HostNanos now, platform::WallTime wallNow, platform::HostNanos replayInterval);

    platform::TaskQueue& queue_;

    std::unordered_map<PeerKey, ConnectionPtr, PeerKeyHash> connections_ VELVANE_GUARDED_BY(queue_);
    std::unordered_map<protocol::Uuid, ConnectionPtr> connectionByID_ VELVANE_GUARDED_BY(queue_);
    std::unordered_map<PeerKey, protocol::Uuid, PeerKeyHash> guestByPeer_ VELVANE_GUARDED_BY(queue_);
    std::uint64_t nextConnectionIdentity_ VELVANE_GUARDED_BY(queue_) = 1;

    std::vector<HostGuestRecord> guests_ VELVANE_GUARDED_BY(queue_);
    std::unordered_map<protocol::Uuid, std::size_t> guestIndex_ VELVANE_GUARDED_BY(queue_);  // id -> position in guests_
    std::set<protocol::Uuid> djIDs_ VELVANE_GUARDED_BY(queue_);
    // djIDs_ for readers on other threads; replaced on every change of djIDs_.
    mutable platform::Mutex publishedDJsMutex_;
    std::vector<protocol::Uuid> publishedDJs_ VELVANE_GUARDED_BY(publishedDJsMutex_);
    std::map<protocol::Uuid, sockaddr_storage> djAddresses_ VELVANE_GUARDED_BY(queue_);
    std::map<protocol::Uuid, platform::HostNanos> djLastHeardNs_ VELVANE_GUARDED_BY(queue_);
    std::map<protocol::Uuid, protocol::FrameReassembler> djReassemblers_ VELVANE_GUARDED_BY(queue_);
    std::set<protocol::Uuid> loggedFirstAudio_ VELVANE_GUARDED_BY(queue_);

    protocol::GuestKickCooldown kickCooldown_ VELVANE_GUARDED_BY(queue_);
    // Per-id limits keyed by ids from message bodies; swept by the 1 s prune.
    std::unordered_map<protocol::Uuid, platform::HostNanos> kickResentNs_ VELVANE_GUARDED_BY(queue_);
    std::unordered_map<protocol::Uuid, platform::HostNanos> lastReplayNs_ VELVANE_GUARDED_BY(queue_);
};

template <class Seated>
std::vector<protocol::Uuid> PeerTable::sweep(platform::HostNanos now, platform::WallTime wallNow,
                                             platform::HostNanos replayInterval, platform::HostNanos pendingDJStale,
                                             Seated seated) {
    RUN_ON(queue_);
    sweepPerID(now, wallNow, replayInterval);
    // DJ ids come from message bodies too: a DJ without a seat that has gone quiet is
    // forgotten (the engine's own prune normally removes it first).
    std::vector<protocol::Uuid> stale;
    for (const auto& dj : djIDs_) {
        auto heard = djLastHeardNs_.find(dj);
        const bool quiet = heard == djLastHeardNs_.end() || now - heard->second > pendingDJStale;
        if (quiet && !seated(dj)) stale.push_back(dj);
    }
    for (const auto& dj : stale) forgetDJ(dj, false);
    // Unfinished frames go once stale, without waiting for their DJ's next packet; a DJ
    // without a seat keeps none.
    for (auto it = djReassemblers_.begin(); it != djReassemblers_.end();) {
        if (!seated(it->first)) {
            it = djReassemblers_.erase(it);
        } else {
            it->second.pruneStale(now);
            ++it;
        }
    }
    if (loggedFirstAudio_.size() > 4 * HostNetworkLimits::kMaxDJs) {
        for (auto it = loggedFirstAudio_.begin(); it != loggedFirstAudio_.end();) {
            it = djIDs_.contains(*it) ? std::next(it) : loggedFirstAudio_.erase(it);
        }
    }
    return stale;
}

}  // namespace velvane::network
