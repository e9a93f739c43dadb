/*
 * Builds the texts shown for DJs and channel swaps, sorts DJs by name and decides which channel to
 * hand out or monitor. The channel functions work on masks built from protocol::channelBit, so
 * occupancy and solo tests are plain bit operations. No state is kept between calls; only the sort
 * changes its argument, reordering the caller's list in place.
 */
#include "dj/remote_dj_info.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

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
    // Reached by a value that matches none of the cases above.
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
    if (preferred && (occupied & protocol::channelBit(*preferred)) == 0) return preferred;
    // A taken preference is not an error: the search falls back to the first free entry in
    // kAllChannels order, and none is returned when all of them are occupied.
    for (auto channel : protocol::kAllChannels) {
        if ((occupied & protocol::channelBit(channel)) == 0) return channel;
    }
    return std::nullopt;
}

protocol::ChannelMask makeChannelSet(const std::vector<VelvaneChannel>& channels) noexcept {
    protocol::ChannelMask mask = 0;
    // OR makes duplicates and order irrelevant; an empty list gives 0.
    for (auto channel : channels) mask |= protocol::channelBit(channel);
    return mask;
}

void sortRemoteDJsByName(std::vector<RemoteDJInfo>& djs) {
    UErrorCode status = U_ZERO_ERROR;
    // Under the C or POSIX locale ICU's default is en_US_POSIX, whose collation orders by code
    // point (every capital before every small letter); the root collation is what people expect.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        // Without collation data the byte order still gives a stable, repeatable list.
        std::stable_sort(djs.begin(), djs.end(),
                         [](const RemoteDJInfo& a, const RemoteDJInfo& b) { return a.name < b.name; });
        return;
    }
    // Secondary strength ignores case but still tells accents apart, so "anna" and "Anna" tie and
    // the stable sort leaves them in their incoming order.
    collator->setStrength(icu::Collator::SECONDARY);
    std::stable_sort(djs.begin(), djs.end(), [&](const RemoteDJInfo& a, const RemoteDJInfo& b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compareUTF8(a.name, b.name, compareStatus) == UCOL_LESS;
    });
}

std::optional<VelvaneChannel> effectiveMonitorChannel(bool hearWhatCrowdHears,
                                                      std::optional<VelvaneChannel> monitorChannel,
                                                      std::uint8_t soloMask) noexcept {
    if (!hearWhatCrowdHears) return std::nullopt;
    // A solo overrides monitorChannel. With several bits set, the first in kAllChannels order
    // wins; bits that match no channel there give none instead of falling back to monitorChannel.
    if (soloMask != 0) {
        for (auto channel : protocol::kAllChannels) {
            if (soloMask & protocol::channelBit(channel)) return channel;
        }
        return std::nullopt;
    }
    return monitorChannel;
}

}  // namespace velvane::dj
