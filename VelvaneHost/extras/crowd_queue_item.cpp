/*
 * Applies guest votes to a queued song and puts songs in play order; the two meet in the vote
 * sets, whose sizes give the score.
 */
#include "extras/crowd_queue_item.h"

#include <algorithm>

namespace velvane::extras {

void applyCrowdVote(CrowdQueueItem& item, const protocol::Uuid& guest, std::int8_t value) {
    // Clearing both sets first keeps a guest in at most one of them, so repeating a vote changes
    // nothing.
    item.up.erase(guest);
    item.down.erase(guest);
    if (value > 0) item.up.insert(guest);
    if (value < 0) item.down.insert(guest);
}

bool playsBefore(const CrowdQueueItem& a, const CrowdQueueItem& b) noexcept {
    const std::int64_t scoreA = a.score();
    const std::int64_t scoreB = b.score();
    if (scoreA != scoreB) return scoreA > scoreB;
    return a.addedAt < b.addedAt;
}

std::vector<CrowdQueueItem> inPlayOrder(std::vector<CrowdQueueItem> items) {
    std::stable_sort(items.begin(), items.end(), playsBefore);
    return items;
}

}  // namespace velvane::extras
