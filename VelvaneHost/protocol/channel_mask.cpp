/*
 * Converts between flags, masks and log text, walking kAllChannels so that the words always come
 * out in the order red, green, blue.
 */
#include "protocol/channel_mask.h"

namespace velvane::protocol {

ChannelMask channelMaskFromFlags(const std::map<VelvaneChannel, bool>& flags) {
    ChannelMask mask = 0;
    for (auto channel : kAllChannels) {
        auto it = flags.find(channel);
        if (it != flags.end() && it->second) mask = static_cast<ChannelMask>(mask | channelBit(channel));
    }
    return mask;
}

std::string channelMaskText(ChannelMask mask) {
    // Tested first, because 0xFF has all three channel bits set and would otherwise print as
    // RED,GREEN,BLUE.
    if (mask == kUnknownChannelMask) return "unknown";
    std::string out;
    for (auto channel : kAllChannels) {
        if ((mask & channelBit(channel)) == 0) continue;
        if (!out.empty()) out += ',';
        out += channelWord(channel);
    }
    return out.empty() ? "none" : out;
}

}  // namespace velvane::protocol
