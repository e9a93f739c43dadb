#pragma once
// A rolling one-second limit of messages from one sender (the host keeps one per guest for
// Crowd Queue messages). A plain value owned by its caller's queue.

#include <cstdint>
#include <vector>

namespace velvane::extras {

struct VelvaneReactionRateLimiter {
    std::int64_t maxPerSecond = 4;
    std::vector<std::uint64_t> stamps;  // host nanoseconds of the allowed messages

    // Drops stamps more than one second before now (a stamp exactly 1 s old, or later than
    // now, still counts); allows and records the message when fewer than maxPerSecond remain.
    bool allow(std::uint64_t nowNs);
    // True when no stamp would still count at nowNs, so the limiter can be forgotten.
    [[nodiscard]] bool idleAt(std::uint64_t nowNs) const;

    friend bool operator==(const VelvaneReactionRateLimiter&, const VelvaneReactionRateLimiter&) = default;
};

}  // namespace velvane::extras
