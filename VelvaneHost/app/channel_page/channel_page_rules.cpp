/*
 * Holds the channel page's decisions as functions without state: each takes published values and
 * returns a text, a flag or a list. The page model calls them while it builds its values, and also
 * when a caption is sent or the resync pause is checked. Lookups that find nothing give an empty
 * result instead of failing.
 */
#include "app/channel_page/channel_page_rules.h"

#include "engine/guest_info.h"
#include "protocol/text_rules.h"

#include <algorithm>

namespace velvane::app {

using protocol::VelvaneChannel;

std::string cleanedChannelCaption(std::string_view text) {
    std::string flat(text);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::replace(flat.begin(), flat.end(), '\t', ' ');
    // Trimming comes before the cut so that blanks at the start do not use up the 48 bytes.
    // Nothing trims again afterwards, so a cut just behind a blank can leave it at the end.
    std::string cut = protocol::utf8Truncated(protocol::trimmedWhitespaceAndNewlines(flat), kChannelCaptionBytes);
    if (!protocol::isValidUtf8(cut)) return {};
    return cut;
}

std::string channelCaption(const engine::ChannelsState& channels, VelvaneChannel channel) {
    const auto found = channels.channelCaptions.find(channel);
    return found == channels.channelCaptions.end() ? std::string() : found->second;
}

std::string_view djStatusWord(dj::DJLinkStatus status) noexcept {
    switch (status) {
        case dj::DJLinkStatus::pending: return "Waiting";
        case dj::DJLinkStatus::waiting: return "Connecting";
        case dj::DJLinkStatus::live: return "Live";
        case dj::DJLinkStatus::dropped: return "Dropped";
    }
    // Reached only by a value outside the enumerators; it reads like a pending link.
    return "Waiting";
}

std::optional<dj::RemoteDJInfo> djOnChannel(const engine::DJsState& djs, VelvaneChannel channel) {
    const auto found = std::find_if(djs.remoteDJs.begin(), djs.remoteDJs.end(),
                                    [&](const dj::RemoteDJInfo& info) { return info.channel == channel; });
    if (found == djs.remoteDJs.end()) return std::nullopt;
    return *found;
}

std::string channelStatusLine(const std::optional<std::pair<std::string, dj::DJLinkStatus>>& dj, bool sourceOff,
                              std::string_view sourceTitle) {
    if (dj) return "DJ \u00B7 " + dj->first + " \u00B7 " + std::string(djStatusWord(dj->second));
    if (sourceOff) return "Off";
    return std::string(sourceTitle);
}

std::string pageTitle(std::string_view partyName) { return partyName.empty() ? "Party" : std::string(partyName); }

MonitorButtonTexts monitorButtonTexts(VelvaneChannel channel, std::optional<VelvaneChannel> monitored,
                                      std::optional<std::string_view> blockedReason) {
    const std::string name(protocol::channelWord(channel));
    MonitorButtonTexts texts;
    // An empty optional never equals a channel, so with nothing monitored this is false and the
    // second branch below applies.
    texts.monitoringThis = monitored == channel;
    if (texts.monitoringThis) {
        texts.help = "Monitoring " + name + " \u2014 tap to stop";
        texts.name = "Stop monitoring " + name;
    } else if (!monitored) {
        texts.help = "Hear what the crowd hears on " + name;
        texts.name = "Monitor " + name;
    } else {
        const std::string heard(protocol::channelWord(*monitored));
        texts.dot = monitored;
        texts.help = "Monitoring " + heard + ". Tap to hear " + name;
        texts.name = "Monitoring " + heard + ", monitor " + name;
    }
    // Must come after the branches: the reason replaces whichever help text they chose, while
    // name, dot and monitoringThis stay as they are.
    if (blockedReason) texts.help = std::string(*blockedReason);
    return texts;
}

bool channelPageSyncWarning(engine::GuestSyncQuality overall, bool isAdvertising, bool hearWhatCrowdHears,
                            bool delayMeasured) noexcept {
    return overall != engine::GuestSyncQuality::good || !isAdvertising || (hearWhatCrowdHears && !delayMeasured);
}

std::array<std::int64_t, 3> attendanceCounts(const std::vector<engine::GuestInfo>& guests) {
    std::array<std::int64_t, 3> counts{};
    for (const auto& guest : guests) {
        // The raw value is the index into the three counts, so it has to be 0, 1 or 2.
        if (guest.channel) ++counts[protocol::rawValue(*guest.channel)];
    }
    return counts;
}

std::vector<std::pair<std::string, std::int64_t>> channelReactionCells(const extras::VelvaneReactionSummary& summary,
                                                                       VelvaneChannel channel, std::size_t limit) {
    std::vector<std::pair<std::string, std::int64_t>> cells;
    const auto raw = protocol::rawValue(channel);
    // The order comes from the tallies over the whole summary, not from this channel's counts.
    // Only accepted cells count toward the limit: with a limit of 8, an emoji without reactions on
    // this channel is skipped and the next one can still take its place.
    for (const auto& [emoji, total] : summary.tallies()) {
        if (cells.size() >= limit) break;
        const auto perEmoji = summary.channelCounts.find(emoji);
        if (perEmoji == summary.channelCounts.end()) continue;
        const auto count = perEmoji->second.find(raw);
        if (count == perEmoji->second.end() || count->second <= 0) continue;
        cells.emplace_back(emoji, count->second);
    }
    return cells;
}

std::string crowdQueueNowPlayingLine(std::string_view artist, std::string_view addedBy) {
    return std::string(artist) + " \u00B7 " + std::string(addedBy);
}

SourceBox sourceBoxFor(const protocol::VelvaneAudioSource& source) noexcept {
    // A source kind added later falls to the default and shows no box until it gets a case here.
    switch (source.kind()) {
        case protocol::VelvaneAudioSource::Kind::crowdQueue: return SourceBox::crowdQueue;
        case protocol::VelvaneAudioSource::Kind::syncCheck: return SourceBox::syncCheck;
        default: return SourceBox::none;
    }
}

bool resyncEveryoneAllowed(std::optional<platform::HostNanos> pausedUntil, platform::HostNanos now) noexcept {
    // The end itself already counts as over, so a wake-up that runs exactly at pausedUntil finds
    // the button allowed.
    return !pausedUntil || now >= *pausedUntil;
}

}  // namespace velvane::app
