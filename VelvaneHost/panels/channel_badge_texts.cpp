/*
 * Words the skip badge's help: 3 skips with 2 listeners read "3 of 3 want a skip".
 */
#include "panels/channel_badge_texts.h"

#include <algorithm>

namespace velvane::panels {

std::string skipHelpText(std::int64_t skips, std::int64_t skipListeners) {
    const std::int64_t whole = std::max({std::int64_t{1}, skipListeners, skips});
    return std::to_string(skips) + " of " + std::to_string(whole) + " want a skip";
}

}  // namespace velvane::panels
