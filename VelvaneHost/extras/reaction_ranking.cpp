/*
 * Keeps the surviving emoji in their previous order, appends the new ones and then, once enough
 * time has passed, moves emoji up by swapping neighbours. Nothing is stored here, so the interval
 * and margin work only if the caller passes the returned order and time back in.
 */
#include "extras/reaction_ranking.h"

#include <algorithm>
#include <set>
#include <utility>

namespace velvane::extras {

platform::Result<ReactionRanking, ReactionRankingError> rankReactionOrder(
    const std::map<std::string, std::int64_t>& counts, const std::vector<std::string>& previous,
    std::uint64_t nowNs, std::uint64_t lastRankNs, std::uint64_t intervalNs, std::int64_t margin) {
    if (margin <= 0) return platform::fail(ReactionRankingError::marginNotPositive);

    auto countOf = [&counts](const std::string& emoji) -> std::int64_t {
        const auto it = counts.find(emoji);
        return it == counts.end() ? 0 : it->second;
    };

    std::vector<std::string> order;
    std::set<std::string> kept;
    for (const std::string& emoji : previous) {
        if (countOf(emoji) > 0 && kept.insert(emoji).second) order.push_back(emoji);
    }
    // The map iterates in ascending text order already.
    for (const auto& [emoji, count] : counts) {
        if (count > 0 && !kept.contains(emoji)) order.push_back(emoji);
    }

    // A clock reading earlier than the last ranking counts as too soon, which also keeps the
    // unsigned subtraction from wrapping.
    if (lastRankNs != 0 && (nowNs < lastRankNs || nowNs - lastRankNs < intervalNs)) {
        return ReactionRanking{std::move(order), lastRankNs};
    }

    std::size_t p = 0;
    while (p + 1 < order.size()) {
        const std::int64_t a = countOf(order[p]);
        const std::int64_t b = countOf(order[p + 1]);
        if (b < a + margin) {
            ++p;
        } else {
            std::swap(order[p], order[p + 1]);
            // Steps back because the emoji that climbed may now beat the one before it as well.
            // With a margin of 2, counts 3, 4, 9 become 3, 9, 4 and then 9, 3, 4; the 4 stays
            // behind the 3.
            p = p > 0 ? p - 1 : 1;
        }
    }
    return ReactionRanking{std::move(order), nowNs != 0 ? nowNs : lastRankNs};
}

}  // namespace velvane::extras
