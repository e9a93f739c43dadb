#pragma once
// The display order of reaction emoji. Emoji with no count leave the order at once and new
// ones join at its end (in ascending text order); moving up waits until `interval` has passed
// since the last re-ranking, and then an emoji climbs only past neighbours it beats by at
// least `margin`, so the order does not flicker between near-equal counts. Pure; the hub uses
// it with 10 s and a margin of 2, the DJ's reaction display likewise.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/status.h"

namespace velvane::extras {

struct ReactionRanking {
    std::vector<std::string> order;
    std::uint64_t lastRankNs = 0;  // host nanoseconds; 0 = never ranked
    friend bool operator==(const ReactionRanking&, const ReactionRanking&) = default;
};

enum class ReactionRankingError : std::uint8_t {
    marginNotPositive,  // a margin of 0 or less would swap equal neighbours for ever
};

[[nodiscard]] platform::Result<ReactionRanking, ReactionRankingError> rankReactionOrder(
    const std::map<std::string, std::int64_t>& counts, const std::vector<std::string>& previous,
    std::uint64_t nowNs, std::uint64_t lastRankNs, std::uint64_t intervalNs, std::int64_t margin);

}  // namespace velvane::extras
