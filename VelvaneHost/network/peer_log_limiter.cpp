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

bool PeerLogLimiter::AddressLimit::take(platform::HostNanos now) {
    constexpr auto interval = HostNetworkLimits::kPeerLogIntervalNs;
    constexpr auto burst = HostNetworkLimits::kPeerAddressLogBurst;
    if (now < refilledNs) refilledNs = now;  // a clock that stepped back refills nothing
    const auto earned = static_cast<std::uint64_t>((now - refilledNs) / interval);
    if (tokens + earned >= burst) {
        tokens = burst;
        refilledNs = now;
    } else {
        tokens += earned;
        refilledNs += static_cast<platform::HostNanos>(earned) * interval;
    }
    if (tokens == 0) return false;
    tokens -= 1;
    return true;
}

std::size_t PeerLogLimiter::AddressKeyHash::operator()(const AddressKey& key) const noexcept {
    return PeerKeyHash{}(key.peer) ^ (static_cast<std::size_t>(key.kind) << 8U) ^ key.variant;
}

PeerLogLimiter::AddressLimit& PeerLogLimiter::addressLimit(const AddressKey& key, platform::HostNanos now) {
    RUN_ON(queue_);
    if (auto it = addresses_.find(key); it != addresses_.end()) return it->second;
    // Addresses are anyone's to choose: past the table's bound they share one limit.
    if (addresses_.size() >= HostNetworkLimits::kMaxPeerLogLimiters) return overflowAddress_;
    auto& limit = addresses_[key];
    limit.refilledNs = now;
    return limit;
}

void PeerLogLimiter::log(PeerLogLine kind, const protocol::Uuid& id, std::uint8_t variant, const std::string& line,
                         const std::optional<PeerKey>& sender) {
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
    AddressLimit* address = sender ? &addressLimit(AddressKey{*sender, kind, variant}, now) : nullptr;
    if (address != nullptr) {
        address->lastNs = now;
        if (!address->take(now)) {
            // An address making up ids: the id's count goes to the address, whose next line
            // reports it (the id may never be heard again).
            address->held += admitted + limit.overBudget;
            limit.overBudget = 0;
            limit.holding = false;
            return;
        }
    }
    if (!budgetAdmits(now)) {
        // Reported with this key's next line that the budget lets through.
        limit.overBudget += admitted;
        limit.holding = true;
        return;
    }
    std::uint64_t suppressed = admitted - 1 + limit.overBudget;
    if (address != nullptr) {
        suppressed += address->held;
        address->held = 0;
    }
    emit(line, suppressed);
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
    // An address's limit is worth nothing once its burst is whole again.
    constexpr auto whole = static_cast<platform::HostNanos>(HostNetworkLimits::kPeerAddressLogBurst) *
                           HostNetworkLimits::kPeerLogIntervalNs;
    std::erase_if(addresses_, [&](const auto& entry) {
        const auto quiet = now - entry.second.lastNs;
        return quiet >= HostNetworkLimits::kConnectionIdleNs || (entry.second.held == 0 && quiet >= whole);
    });
}

std::size_t PeerLogLimiter::size() const {
    RUN_ON(queue_);
    return limits_.size() + addresses_.size();
}

}  // namespace velvane::network
