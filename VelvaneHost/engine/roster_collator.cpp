/*
 * Sorts roster names by binary keys from a single collator, so compare() and order() agree on
 * which names are equal.
 */
#include "engine/roster_collator.h"

#include <algorithm>
#include <numeric>

namespace velvane::engine {

std::string RosterCollator::sortKey(std::string_view text) const { return collator_.sortKey(text); }

int RosterCollator::compare(std::string_view a, std::string_view b) const {
    const auto ka = sortKey(a);
    const auto kb = sortKey(b);
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

std::vector<std::size_t> RosterCollator::order(const std::vector<std::string>& names) const {
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const auto& name : names) keys.push_back(sortKey(name));
    std::vector<std::size_t> indices(names.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    // Sorts positions, not names: for b, a, c the result is 1, 0, 2, and `keys` stays in place
    // while it is being read.
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return indices;
}

}  // namespace velvane::engine
