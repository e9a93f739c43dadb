#pragma once
// One song in the Crowd Queue with its votes, the vote rule and the play order. Plain values.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "extras/song.h"
#include "protocol/uuid.h"

namespace velvane::extras {

struct CrowdQueueItem {
    Song song;                        // identity: song.id
    protocol::Uuid addedBy;           // for an approved request: the requesting guest
    std::string addedByName;          // as the caller passed it
    std::uint64_t addedAt = 0;        // add stamp: 1 for the first add after a reset
    std::set<protocol::Uuid> up;      // a guest is in at most one of up and down
    std::set<protocol::Uuid> down;

    // Up votes minus down votes, unclamped.
    [[nodiscard]] std::int64_t score() const noexcept {
        return static_cast<std::int64_t>(up.size()) - static_cast<std::int64_t>(down.size());
    }

    friend bool operator==(const CrowdQueueItem&, const CrowdQueueItem&) = default;
};

// The vote rule: the guest's earlier vote is withdrawn; a positive value votes up, a negative
// one down, 0 only withdraws.
void applyCrowdVote(CrowdQueueItem& item, const protocol::Uuid& guest, std::int8_t value);

// Play order: higher score first, then the smaller addedAt (added earlier).
[[nodiscard]] bool playsBefore(const CrowdQueueItem& a, const CrowdQueueItem& b) noexcept;

// A copy of the items stably sorted in play order.
[[nodiscard]] std::vector<CrowdQueueItem> inPlayOrder(std::vector<CrowdQueueItem> items);

}  // namespace velvane::extras
