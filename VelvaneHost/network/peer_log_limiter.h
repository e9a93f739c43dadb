#pragma once
// Limits the log lines that a guest's or DJ's own datagrams drive (hello/join, helloAck sent,
// subscribe, djHello request, djLeave) and the refusals of messages about a guest from another
// address: each id's line of one kind at most once per interval, and all ids together within a
// per-second budget. Lines given the sender's address are also bounded per address, whatever
// ids it makes up: a burst of kPeerAddressLogBurst lines of one kind, then one per interval. A
// line that gets through carries the count of the lines of its id, and of its address, held
// back since the last one (" suppressed=N").
//
// Owning queue: the queue given (the network queue, or the engine's main queue for the lines it
// writes about DJs' hellos). Keys come from message bodies and addresses from anyone, so both
// tables are bounded: past the bound, lines of new keys share one limit. The 1 s sweep drops
// keys that hold nothing back once their interval has run out (an address's once its burst is
// whole again).

#include "network/peer_table.h"
#include "platform/clock.h"
#include "platform/sequence_checker.h"
#include "platform/system_log.h"
#include "platform/task_queue.h"
#include "protocol/uuid.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

namespace velvane::network {

enum class PeerLogLine : std::uint8_t { hello, helloAck, subscribe, djHello, djLeave, helloRefused, messageRefused };

class PeerLogLimiter {
public:
    using Sink = std::function<void(const std::string& line)>;

    PeerLogLimiter(platform::TaskQueue& netQueue, const platform::HostClock& clock, Sink sink);

    // `variant` splits a kind whose lines differ in meaning (subscribe: the channel byte, 0-2,
    // or 3 for any other), so a guest moving from one channel to another is logged at once.
    // `sender`: the address the line's datagram came from, for the per-address bound.
    void log(PeerLogLine kind, const protocol::Uuid& id, std::uint8_t variant, const std::string& line,
             const std::optional<PeerKey>& sender = std::nullopt);
    void sweep(platform::HostNanos now);
    // Ids' and addresses' limits held.
    [[nodiscard]] std::size_t size() const;

private:
    struct Limit {
        Limit(std::chrono::nanoseconds interval, const platform::HostClock& clock) : limiter(interval, clock) {}
        platform::RateLimiter limiter;
        std::uint64_t overBudget = 0;    // lines the limiter let through that the budget held back
        platform::HostNanos lastNs = 0;  // the last line of this key, logged or not
        bool holding = false;            // lines held back that no logged line has reported yet
    };
    using Key = std::tuple<protocol::Uuid, PeerLogLine, std::uint8_t>;
    // One address's lines of one kind: a bucket of kPeerAddressLogBurst lines, one more each
    // interval.
    struct AddressLimit {
        std::uint64_t tokens = HostNetworkLimits::kPeerAddressLogBurst;
        platform::HostNanos refilledNs = 0;  // from when the missing tokens are earned
        platform::HostNanos lastNs = 0;      // the last line of this address, logged or not
        std::uint64_t held = 0;              // lines held back that no logged line has reported yet
        [[nodiscard]] bool take(platform::HostNanos now);
    };
    struct AddressKey {
        PeerKey peer;
        PeerLogLine kind;
        std::uint8_t variant;
        friend bool operator==(const AddressKey&, const AddressKey&) = default;
    };
    struct AddressKeyHash {
        std::size_t operator()(const AddressKey& key) const noexcept;
    };

    [[nodiscard]] bool budgetAdmits(platform::HostNanos now);
    [[nodiscard]] AddressLimit& addressLimit(const AddressKey& key, platform::HostNanos now);
    void emit(const std::string& line, std::uint64_t suppressed) const;

    platform::TaskQueue& queue_;
    const platform::HostClock& clock_;
    const Sink sink_;
    std::map<Key, Limit> limits_ VELVANE_GUARDED_BY(queue_);
    platform::HostNanos windowStartNs_ VELVANE_GUARDED_BY(queue_) = 0;  // the budget's current 1 s window
    std::size_t windowLines_ VELVANE_GUARDED_BY(queue_) = 0;            // lines logged in it
    std::unordered_map<AddressKey, AddressLimit, AddressKeyHash> addresses_ VELVANE_GUARDED_BY(queue_);
    AddressLimit overflowAddress_ VELVANE_GUARDED_BY(queue_);  // addresses that found their table full
    platform::RateLimiter overflowLimiter_;                    // keys that found the table full
};

}  // namespace velvane::network
