/*
 * Keeps a report count per address beside a running total of the addresses at the limit, so the
 * total can be read without walking the table. noteReport() raises that total when a count reaches
 * the limit, and heard() and retain() must lower it whenever they erase such an entry.
 */
#include "network/unreachable_peers.h"

namespace velvane::network {

bool UnreachablePeers::noteReport(const PeerKey& key) {
    RUN_ON(queue_);
    auto& count = reports_[key];
    if (count >= kSkipAfter) return false;  // skipped already: reports of datagrams still on their way
    // The first report makes the count 1, the second makes it 2 and returns true.
    count += 1;
    if (count < kSkipAfter) return false;
    skipped_ += 1;
    return true;
}

bool UnreachablePeers::heard(const PeerKey& key) {
    RUN_ON(queue_);
    if (reports_.empty()) return false;
    const auto it = reports_.find(key);
    if (it == reports_.end()) return false;
    const bool wasSkipped = it->second >= kSkipAfter;
    if (wasSkipped) skipped_ -= 1;
    reports_.erase(it);
    return wasSkipped;
}

bool UnreachablePeers::isSkipped(const PeerKey& key) const {
    RUN_ON(queue_);
    const auto it = reports_.find(key);
    return it != reports_.end() && it->second >= kSkipAfter;
}

void UnreachablePeers::retain(const std::function<bool(const PeerKey&)>& keep) {
    RUN_ON(queue_);
    for (auto it = reports_.begin(); it != reports_.end();) {
        if (keep(it->first)) {
            ++it;
            continue;
        }
        if (it->second >= kSkipAfter) skipped_ -= 1;
        // erase() returns the next valid iterator.
        it = reports_.erase(it);
    }
}

std::size_t UnreachablePeers::skippedCount() const {
    RUN_ON(queue_);
    return skipped_;
}

bool UnreachablePeers::empty() const {
    RUN_ON(queue_);
    return reports_.empty();
}

}  // namespace velvane::network
