/*
 * Small rules for remote DJs, kept free of shared mutable state apart from one collator that is
 * built once and then only read. Channel choice and the solo rule test bits of a channel mask one
 * channel at a time, so the order of kAllChannels decides which channel wins. The texts are
 * assembled from protocol::channelTitle, so picker labels and swap prompts name a channel alike.
 */
#include "dj/host/remote_dj_info.h"

#include "extras/locale_collator.h"

#include <algorithm>
#include <memory>

namespace velvane::dj {

std::string_view text(DJLinkStatus status) noexcept {
    switch (status) {
        case DJLinkStatus::pending: return "pending";
        case DJLinkStatus::waiting: return "waiting";
        case DJLinkStatus::live: return "live";
        case DJLinkStatus::dropped: return "dropped";
    }
    // Reached only when the status holds a value outside the enumerators; the switch has no
    // default, so a compiler can warn when a new status lacks a case.
    return "pending";
}

std::string RemoteDJInfo::pickerLabel() const {
    if (!channel) return name;
    return name + " · " + std::string(protocol::channelTitle(*channel));
}

std::string DJSwapProposal::prompt() const {
    return "Swap " + movingName + " and " + occupantName + " between " + std::string(protocol::channelTitle(from)) +
           " and " + std::string(protocol::channelTitle(to)) + "?";
}

std::optional<VelvaneChannel> pickFreeChannel(protocol::ChannelMask occupied,
                                              std::optional<VelvaneChannel> preferred) noexcept {
    // With red and green occupied and green preferred, this test fails, the loop skips both, and
    // blue is returned.
    if (preferred && (occupied & protocol::channelBit(*preferred)) == 0) return preferred;
    for (auto channel : protocol::kAllChannels) {
        if ((occupied & protocol::channelBit(channel)) == 0) return channel;
    }
    return std::nullopt;
}

protocol::ChannelMask makeChannelSet(const std::vector<VelvaneChannel>& channels) noexcept {
    protocol::ChannelMask mask = 0;
    // OR makes a repeated channel harmless; an empty list gives 0.
    for (auto channel : channels) mask |= protocol::channelBit(channel);
    return mask;
}

void sortRemoteDJsByName(std::vector<RemoteDJInfo>& djs) {
    // Built at the first call and reused by later ones.
    static const extras::LocaleCollator collator;
    std::vector<std::pair<std::string, RemoteDJInfo>> keyed;
    keyed.reserve(djs.size());
    // std::move is only a cast here: sortKey reads the name before emplace_back moves the DJ into
    // its pair. Each key is thus computed once per DJ, not once per comparison.
    for (auto& dj : djs) keyed.emplace_back(collator.sortKey(dj.name), std::move(dj));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Every element of djs was moved from above, so each slot must be filled again; keyed has
    // exactly as many entries.
    for (std::size_t i = 0; i < djs.size(); ++i) djs[i] = std::move(keyed[i].second);
}

std::optional<VelvaneChannel> effectiveMonitorChannel(bool hearWhatCrowdHears,
                                                      std::optional<VelvaneChannel> monitorChannel,
                                                      std::uint8_t soloMask) noexcept {
    if (!hearWhatCrowdHears) return std::nullopt;
    // Solo overrides the monitor channel entirely. A mask of 6 (bits 1 and 2) gives green; a mask
    // of 8 matches no channel and gives none, without falling back to monitorChannel.
    if (soloMask != 0) {
        for (auto channel : protocol::kAllChannels) {
            if (soloMask & protocol::channelBit(channel)) return channel;
        }
        return std::nullopt;
    }
    return monitorChannel;
}

}  // namespace velvane::dj
