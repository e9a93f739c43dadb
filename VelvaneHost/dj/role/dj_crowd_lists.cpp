#include "dj/role/dj_crowd_lists.h"

#include <algorithm>
#include <chrono>

#include "protocol/text_rules.h"

namespace velvane::dj {

std::map<std::string, std::int64_t> reactionTotals(const std::vector<protocol::VelvaneReactionCount>& reactions) {
    std::map<std::string, std::int64_t> totals;
    for (const auto& item : reactions) totals[item.emoji] += item.count;
    return totals;
}

std::vector<protocol::VelvaneReactionCount> reactionsOn(const std::vector<protocol::VelvaneReactionCount>& reactions,
                                                        protocol::VelvaneChannel channel) {
    std::vector<protocol::VelvaneReactionCount> list;
    for (const auto& item : reactions) {
        if (item.channel == protocol::rawValue(channel)) list.push_back(item);
    }
    return list;
}

void pruneReactionBubbles(std::vector<extras::HostReactionBubble>& bubbles, platform::WallTime now) {
    std::erase_if(bubbles, [now](const extras::HostReactionBubble& b) {
        return std::chrono::duration<double>(now - b.born).count() >= b.duration;
    });
}

void addReactionBubbles(std::vector<extras::HostReactionBubble>& bubbles,
                        const std::vector<protocol::VelvaneReactionCount>& items, platform::WallTime now,
                        std::uint64_t& serial, const std::function<double()>& random01) {
    pruneReactionBubbles(bubbles, now);
    const auto uniform = [&](double lo, double hi) {
        const double r = random01 ? std::clamp(random01(), 0.0, 1.0) : 0.5;
        return lo + (hi - lo) * r;
    };
    for (const auto& item : items) {
        const auto channel = protocol::channelFromRaw(item.channel);
        if (!channel) continue;
        const auto emoji = protocol::sanitizedEmoji(item.emoji);
        if (!emoji) continue;
        const int n = item.count == 0 ? 1 : std::min<int>(item.count, 3);
        for (int i = 0; i < n; ++i) {
            if (bubbles.size() >= kMaxReactionBubbles) {
                bubbles.erase(bubbles.begin(), bubbles.begin() + static_cast<std::ptrdiff_t>(bubbles.size() - 11));
            }
            extras::HostReactionBubble bubble;
            bubble.id = ++serial;
            bubble.emoji = *emoji;
            bubble.channel = *channel;
            bubble.born = now;
            bubble.xNorm = uniform(0.12, 0.88);
            bubble.drift = uniform(-0.16, 0.16);
            bubble.size = uniform(28, 44);
            bubble.duration = uniform(2.0, 3.2);
            bubbles.push_back(std::move(bubble));
        }
    }
}

namespace {
// Whether an entry is the one a record names: same channel and track id, and for a
// title-only record that carries a title, the same title and artist.
bool names(const extras::SongRequestItem& entry, protocol::VelvaneChannel channel, std::uint64_t trackID,
           std::string_view title, std::string_view artist) {
    if (entry.channel != channel || entry.trackID != trackID) return false;
    if (trackID != 0 || protocol::trimmedWhitespaceAndNewlines(title).empty()) return true;
    return entry.key() == extras::songRequestKey(0, extras::trimmedUTF8Prefix(title, 48),
                                                 extras::trimmedUTF8Prefix(artist, 32));
}

// Puts the entry at its rank in the list (sorted by count, higher first), replacing the entry
// with its channel and key. Entries of equal count keep the order they reached the list in: an
// entry whose count went up goes after those it now equals, one whose count went down before
// them, one whose count stayed keeps its place, a new one goes last among its equals. False
// when a full list has no room for a new entry that ranks last.
bool insertSongRequest(std::vector<extras::SongRequestItem>& list, extras::SongRequestItem item) {
    const auto key = item.key();
    const auto old = std::find_if(list.begin(), list.end(), [&](const extras::SongRequestItem& e) {
        return e.channel == item.channel && e.key() == key;
    });
    std::optional<std::int64_t> oldCount;
    std::size_t at = 0;
    if (old != list.end()) {
        oldCount = old->count;
        at = static_cast<std::size_t>(old - list.begin());
        list.erase(old);
    }
    const std::int64_t count = item.count;
    if (!oldCount || count > *oldCount) {
        at = static_cast<std::size_t>(std::partition_point(list.begin(), list.end(), [count](const auto& e) {
                                          return e.count >= count;
                                      }) - list.begin());
    } else if (count < *oldCount) {
        at = static_cast<std::size_t>(std::partition_point(list.begin(), list.end(), [count](const auto& e) {
                                          return e.count > count;
                                      }) - list.begin());
    }
    if (at >= kMaxDJSongRequests) return false;  // only a new entry: the list had room for an old one
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    if (list.size() > kMaxDJSongRequests) list.pop_back();
    return true;
}

}  // namespace

bool applySongRequestRecord(std::vector<extras::SongRequestItem>& list, const protocol::SongRequestWire& record,
                            std::optional<protocol::VelvaneChannel> channel) {
    const auto recordChannel = protocol::channelFromRaw(record.channel);
    if (!recordChannel) return false;
    if (channel && *channel != *recordChannel) return false;
    switch (record.actionCode()) {
        case protocol::SongRequestWire::kActionRequest: {
            auto item = extras::songRequestItem(record);
            if (!item) return false;
            item->addedAt = 0;
            return insertSongRequest(list, std::move(*item));
        }
        case protocol::SongRequestWire::kActionClear:
            return std::erase_if(list, [&](const auto& e) { return e.channel == *recordChannel; }) > 0;
        case protocol::SongRequestWire::kActionDone:
        case protocol::SongRequestWire::kActionRemove:
        case protocol::SongRequestWire::kActionApprove:
            return std::erase_if(list, [&](const auto& e) {
                       return names(e, *recordChannel, record.trackID, record.title, record.artist);
                   }) > 0;
        default: return false;
    }
}

void removeSongRequest(std::vector<extras::SongRequestItem>& list, const extras::SongRequestItem& item) {
    std::erase_if(list, [&](const extras::SongRequestItem& e) { return e.channel == item.channel && e.key() == item.key(); });
}

}  // namespace velvane::dj
