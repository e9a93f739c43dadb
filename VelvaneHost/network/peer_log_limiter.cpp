#include "network/peer_log_limiter.h"

namespace velvane::network {

PeerLogLimiter::PeerLogLimiter(platform::TaskQueue& netQueue, const platform::HostClock& clock, Sink sink)
    : queue_(netQueue), clock_(clock), sink_(std::move(sink)), overflowLimiter_(std::chrono::seconds(1), clock) {}

void PeerLogLimiter::emit(const std::string& line, std::uint64_t suppressed) const {
    if (!sink_) return;
    if (suppressed > 0) {
        sink_(line + " suppressed=" + std::to_string(suppressed));
    } else {
        sink_(line);
    }
}

bool PeerLogLimiter::budgetAdmits(platform::HostNanos now) {
    RUN_ON(queue_);
    if (windowLines_ == 0 || now < windowStartNs_ || now - windowStartNs_ >= 1'000'000'000) {
        windowStartNs_ = now;
        windowLines_ = 0;
    }
    if (windowLines_ >= HostNetworkLimits::kPeerLogLinesPerSecond) return false;
    windowLines_ += 1;
    return true;
}

void PeerLogLimiter::log(PeerLogLine kind, const protocol::Uuid& id, std::uint8_t variant, const std::string& line) {
    RUN_ON(queue_);
    const auto now = clock_.nowNs();
    const Key key{id, kind, variant};
    auto it = limits_.find(key);
    if (it == limits_.end()) {
        if (limits_.size() >= HostNetworkLimits::kMaxPeerLogLimiters) {
            // Ids come from message bodies: past the table's bound they share one limit.
            const std::uint64_t admitted = overflowLimiter_.admit();
            if (admitted > 0) emit(line, admitted - 1);
            return;
        }
        it = limits_.try_emplace(key, std::chrono::nanoseconds(HostNetworkLimits::kPeerLogIntervalNs), clock_).first;
    }
    auto& limit = it->second;
    limit.lastNs = now;
    const std::uint64_t admitted = limit.limiter.admit();
    if (admitted == 0) {
        limit.holding = true;
        return;
    }
    if (!budgetAdmits(now)) {
        // Reported with this key's next line that the budget lets through.
        limit.overBudget += admitted;
        limit.holding = true;
        return;
    }
    emit(line, admitted - 1 + limit.overBudget);
    limit.overBudget = 0;
    limit.holding = false;
}

void PeerLogLimiter::sweep(platform::HostNanos now) {
    RUN_ON(queue_);
    // A limit with nothing held back is worth nothing once its interval has run out; one still
    // holding a count waits (as a connection does) for the id's next line.
    std::erase_if(limits_, [&](const auto& entry) {
        const auto quiet = now - entry.second.lastNs;
        return quiet >= HostNetworkLimits::kConnectionIdleNs ||
               (!entry.second.holding && quiet >= HostNetworkLimits::kPeerLogIntervalNs);
    });
}

std::size_t PeerLogLimiter::size() const {
    RUN_ON(queue_);
    return limits_.size();
}

}  // namespace velvane::network
