#pragma once
// Guests' addresses that answer their audio with "unreachable": a closed port (the phone's app
// is gone while its Wi-Fi stays up, or the phone left without a goodbye), an unreachable host.
// Every such answer costs the send thread a report on its socket and the sender an error on
// its next call, so a crowd that vanishes at once would slow every period until the heartbeat
// prune removes it. Each report about a guest's address is counted; an address reported
// kSkipAfter times with no word from it in between is skipped: the fan-out sends it nothing
// until it speaks again. It stays a guest: only the heartbeat prune removes it.
//
// Owning queue: the network queue. Only guests' addresses are kept (the core asks first), and
// retain() drops those that are no longer a guest's, so the table is bounded by the guests.

#include "network/socket_address.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace velvane::network {

class UnreachablePeers {
public:
    // Reports in a row after which an address is skipped: one stray report (a datagram that
    // crossed a restart of the phone's socket) does not cost a guest its audio.
    static constexpr std::uint32_t kSkipAfter = 2;

    explicit UnreachablePeers(platform::TaskQueue& netQueue) : queue_(netQueue) {}
    UnreachablePeers(const UnreachablePeers&) = delete;
    UnreachablePeers& operator=(const UnreachablePeers&) = delete;

    // One report about a guest's address; true when the address has just become skipped.
    bool noteReport(const PeerKey& key);
    // The address spoke: its count starts over. True when it was skipped.
    bool heard(const PeerKey& key);
    [[nodiscard]] bool isSkipped(const PeerKey& key) const;
    // Forgets the addresses `keep` refuses (no longer a guest's).
    void retain(const std::function<bool(const PeerKey&)>& keep);
    [[nodiscard]] std::size_t skippedCount() const;
    [[nodiscard]] bool empty() const;

private:
    platform::TaskQueue& queue_;
    // Reports since the address last spoke; kSkipAfter and more: skipped.
    std::unordered_map<PeerKey, std::uint32_t, PeerKeyHash> reports_ VELVANE_GUARDED_BY(queue_);
    std::size_t skipped_ VELVANE_GUARDED_BY(queue_) = 0;
};

}  // namespace velvane::network
