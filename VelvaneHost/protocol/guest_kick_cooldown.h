#pragma once
// Keeps a kicked guest out for 180 s. Dates are wall-clock (the kick is a decision people
// see), not host time; a date later than now (the wall clock moved back) keeps the guest
// cooling down until the clock passes the date by 180 s.
// Owned by the network core and used only on its network queue; no lock of its own.

#include <chrono>
#include <unordered_map>

#include "protocol/uuid.h"

namespace velvane::protocol {

class GuestKickCooldown {
public:
    using Date = std::chrono::system_clock::time_point;
    static constexpr std::chrono::seconds kCooldown{180};

    // Records a kick at `now`, replacing any earlier date.
    void recordKick(const Uuid& guestID, Date now) { kickedAt_[guestID] = now; }

    // False without an entry; otherwise true while now - date < 180 s.
    [[nodiscard]] bool isCoolingDown(const Uuid& guestID, Date now) const;

    // The pruning test: an entry stays while now - its date < 180 s.
    [[nodiscard]] static bool isRecent(Date kickedAt, Date now) noexcept { return now - kickedAt < kCooldown; }

    // Keeps only the entries for which isRecent holds at `now` (run on every hello).
    void pruneExpired(Date now);

    [[nodiscard]] const std::unordered_map<Uuid, Date>& kickedAt() const noexcept { return kickedAt_; }

private:
    std::unordered_map<Uuid, Date> kickedAt_;
};

}  // namespace velvane::protocol
