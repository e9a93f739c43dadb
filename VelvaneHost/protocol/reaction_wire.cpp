/*
 * Builds a crowd snapshot from a channel map, clamping before the narrowing cast so that 70000
 * becomes 65535 instead of 4464 and -1 becomes 0.
 */
#include "protocol/reaction_wire.h"

#include <algorithm>

namespace velvane::protocol {

VelvaneCrowdSnapshot VelvaneCrowdSnapshot::fromCounts(const std::map<VelvaneChannel, std::int64_t>& counts) {
    auto count = [&](VelvaneChannel channel) {
        auto it = counts.find(channel);
        std::int64_t value = it == counts.end() ? 0 : it->second;
        return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 65535));
    };
    return {count(VelvaneChannel::red), count(VelvaneChannel::green), count(VelvaneChannel::blue)};
}

}  // namespace velvane::protocol
