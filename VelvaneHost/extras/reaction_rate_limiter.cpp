/*
 * Keeps the times of allowed messages and counts those still inside the window; a refused message
 * leaves no stamp, so it does not prolong the wait.
 */
#include "extras/reaction_rate_limiter.h"

#include <algorithm>

namespace velvane::extras {

namespace {
constexpr std::uint64_t kWindowNs = 1'000'000'000;
// The first test keeps the unsigned subtraction from wrapping for a stamp later than now.
bool expired(std::uint64_t stamp, std::uint64_t nowNs) { return stamp < nowNs && nowNs - stamp > kWindowNs; }
}  // namespace

bool VelvaneReactionRateLimiter::allow(std::uint64_t nowNs) {
    std::erase_if(stamps, [nowNs](std::uint64_t stamp) { return expired(stamp, nowNs); });
    if (static_cast<std::int64_t>(stamps.size()) >= maxPerSecond) return false;
    stamps.push_back(nowNs);
    return true;
}

bool VelvaneReactionRateLimiter::idleAt(std::uint64_t nowNs) const {
    return std::all_of(stamps.begin(), stamps.end(), [nowNs](std::uint64_t stamp) { return expired(stamp, nowNs); });
}

}  // namespace velvane::extras
