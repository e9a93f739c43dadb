/*
 * Turns changes of channel membership into the gap of positions a returning guest has missed.
 * update() stamps the channel's edge on a span when its guest leaves or joins, replayRange() reads
 * the gap between the two stamps, and sweep() drops records that no longer change a replay.
 */
#include "network/replay_ledger.h"

#include <unordered_set>

namespace velvane::network {

void ReplayLedger::update(const Members& members, const Edges& edges, platform::HostNanos nowNs) {
    RUN_ON(queue_);
    for (std::size_t channel = 0; channel < members.size(); ++channel) {
        const std::unordered_set<protocol::Uuid> now(members[channel].begin(), members[channel].end());
        for (auto& [id, spans] : spans_) {
            auto& span = spans[channel];
            if (span.member && !now.contains(id)) {
                span.member = false;
                span.leftAt = edges[channel];
                span.leftAtNs = nowNs;
            }
        }
        for (const auto& id : now) {
            auto& span = spans_[id][channel];
            // Only a real change is stamped; a newcomer keeps leftAt 0, so its range starts before
            // the first frame.
            if (!span.member) {
                span.member = true;
                span.joinedAt = edges[channel];
            }
        }
    }
}

std::optional<ReplayLedger::Range> ReplayLedger::replayRange(const protocol::Uuid& guest,
                                                             protocol::VelvaneChannel channel) const {
    RUN_ON(queue_);
    auto it = spans_.find(guest);
    if (it == spans_.end()) return std::nullopt;
    const auto& span = it->second[protocol::rawValue(channel)];
    // Left at 40 and back at 43 gives frames 41 to 43; back at 40, nothing was missed.
    if (!span.member || span.leftAt >= span.joinedAt) return std::nullopt;
    return Range{span.leftAt, span.joinedAt};
}

void ReplayLedger::sweep(const Edges& edges, platform::HostNanos nowNs) {
    RUN_ON(queue_);
    std::erase_if(spans_, [&](const auto& entry) {
        for (std::size_t channel = 0; channel < edges.size(); ++channel) {
            const auto& span = entry.second[channel];
            if (span.member) return false;
            // Left at 10 with the edge at 60: the history holds at most 11 to 60, so a fresh
            // record would replay the same.
            const bool inHistory = span.leftAt != 0 && span.leftAt + RecentFrames::kLimit > edges[channel];
            const bool recent = nowNs < span.leftAtNs + kForgetAfterNs;
            if (inHistory && recent) return false;
        }
        return true;
    });
}

std::size_t ReplayLedger::size() const {
    RUN_ON(queue_);
    return spans_.size();
}

}  // namespace velvane::network
