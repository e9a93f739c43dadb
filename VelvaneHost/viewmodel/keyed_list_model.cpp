#include "viewmodel/keyed_list_model.h"

namespace velvane::viewmodel {

std::vector<bool> longestIncreasingRun(const std::vector<std::size_t>& values) {
    // Patience sorting: tails[k] is the position of the smallest last value of an increasing
    // run of length k + 1 seen so far; previous[] links each position to the one before it.
    std::vector<std::size_t> tails;
    std::vector<std::size_t> previous(values.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto at =
            std::lower_bound(tails.begin(), tails.end(), values[i],
                             [&](std::size_t position, std::size_t value) { return values[position] < value; });
        if (at != tails.begin()) previous[i] = *(at - 1);
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<bool> member(values.size(), false);
    if (tails.empty()) return member;
    for (std::size_t i = tails.back(); i < values.size(); i = previous[i]) member[i] = true;
    return member;
}

}  // namespace velvane::viewmodel
