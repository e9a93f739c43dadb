/*
 * Builds the record a DJ is sent about its channel, from values passed in and with no state of its
 * own. Reactions and guests are each cut off at the wire format's list limit, while the guest
 * total goes on counting past it. The per-channel listener counts come from a separate map, so
 * they need not agree with that total.
 */
#include "engine/dj_channel_info.h"

#include "engine/support_values.h"
#include "protocol/channel_mask.h"

#include <algorithm>

namespace velvane::engine {
namespace {

// Clamping comes before the narrowing cast, which alone would turn 65536 into 0 and -1 into 65535.
std::uint16_t cappedCount(std::int64_t count) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(count, 0, 65535));
}

}  // namespace

protocol::DJChannelInfoWire makeDJChannelInfo(VelvaneChannel channel, bool live,
                                              const extras::VelvaneReactionSummary& summary,
                                              const std::vector<GuestInfo>& guests,
                                              const std::map<VelvaneChannel, std::int64_t>& listeners) {
    using Wire = protocol::DJChannelInfoWire;
    Wire info;
    info.channel = protocol::rawValue(channel);
    info.live = live ? 1 : 0;

    for (const auto& [emoji, total] : summary.tallies()) {
        const auto perChannel = summary.channelCountsFor(emoji);
        for (auto c : protocol::kAllChannels) {
            if (info.items.size() == Wire::kMaxItemsWritten) break;
            const auto it = perChannel.find(c);
            if (it == perChannel.end() || it->second <= 0) continue;
            // A count of 300 is stored as 255; the cast alone would leave 44.
            info.items.push_back({emoji, protocol::rawValue(c),
                                  static_cast<std::uint8_t>(std::min<std::int64_t>(it->second, 255))});
        }
        // The break inside the channel loop leaves only that loop, so the full list is tested
        // again here to end the walk over the emojis.
        if (info.items.size() == Wire::kMaxItemsWritten) break;
    }
    info.itemCount = static_cast<std::uint8_t>(info.items.size());

    std::int64_t onChannel = 0;
    for (const auto& guest : guests) {
        if (guest.channel != channel) continue;
        // Counted before the limit is tested: 15 guests on the channel give a total of 15 but only
        // 12 entries.
        ++onChannel;
        if (info.guests.size() == Wire::kMaxGuestsWritten) continue;
        const bool muted = (guest.mutedMask & protocol::channelBit(channel)) != 0;
        info.guests.push_back(
            {guest.id, static_cast<std::uint8_t>(muted ? 1 : 0), guestDisplayName(guest.name, guest.id),
             syncGrade(syncQuality(guest))});
    }
    info.listeners = cappedCount(onChannel);
    const auto countOf = [&](VelvaneChannel c) {
        const auto it = listeners.find(c);
        return cappedCount(it == listeners.end() ? 0 : it->second);
    };
    info.listenersRed = countOf(VelvaneChannel::red);
    info.listenersGreen = countOf(VelvaneChannel::green);
    info.listenersBlue = countOf(VelvaneChannel::blue);
    return info;
}

}  // namespace velvane::engine
