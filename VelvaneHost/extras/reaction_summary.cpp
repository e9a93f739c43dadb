/*
 * Reads the summary's maps without changing them, using find so that an absent emoji is skipped or
 * counted as 0 and not inserted.
 */
#include "extras/reaction_summary.h"

namespace velvane::extras {

std::vector<std::pair<std::string, std::int64_t>> VelvaneReactionSummary::tallies() const {
    std::vector<std::pair<std::string, std::int64_t>> pairs;
    for (const std::string& emoji : displayOrder) {
        const auto it = windowCounts.find(emoji);
        // An emoji that displayOrder names but the window no longer counts is left out, not listed
        // with 0.
        if (it != windowCounts.end() && it->second > 0) pairs.emplace_back(emoji, it->second);
    }
    return pairs;
}

std::map<protocol::VelvaneChannel, std::int64_t> VelvaneReactionSummary::channelCountsFor(
    const std::string& emoji) const {
    std::map<protocol::VelvaneChannel, std::int64_t> perChannel;
    const auto it = channelCounts.find(emoji);
    for (const protocol::VelvaneChannel channel : protocol::kAllChannels) {
        std::int64_t count = 0;
        if (it != channelCounts.end()) {
            // The inner map is keyed by the raw channel byte, the result by the enum.
            const auto found = it->second.find(protocol::rawValue(channel));
            if (found != it->second.end()) count = found->second;
        }
        perChannel[channel] = count;
    }
    return perChannel;
}

}  // namespace velvane::extras
