/*
 * Keeps two lists in step with incoming crowd messages: short-lived reaction bubbles and song
 * requests. Reactions are checked, turned into a few bubbles each and dropped again once their
 * duration has passed. Song request records add, replace or erase entries, which are matched by
 * channel plus key or track id. The caller owns the lists and the bubble serial and passes them in
 * by reference; nothing is stored here between calls.
 */
#include "dj/dj_crowd_lists.h"

#include <algorithm>
#include <chrono>

#include "protocol/text_rules.h"

namespace velvane::dj {

void addReactionBubbles(std::vector<extras::HostReactionBubble>& bubbles,
                        const std::vector<protocol::VelvaneReactionCount>& items, platform::WallTime now,
                        std::uint64_t& serial, const std::function<double()>& random01) {
    // Expired bubbles go first, even when items is empty, so only live ones count towards the cap
    // below.
    std::erase_if(bubbles, [now](const extras::HostReactionBubble& b) {
        return std::chrono::duration<double>(now - b.born).count() >= b.duration;
    });
    const auto uniform = [&](double lo, double hi) {
        // Clamping keeps a result outside 0 to 1 from leaving the range; without a generator each
        // value is the midpoint, such as 36 for a size of 28 to 44.
        const double r = random01 ? std::clamp(random01(), 0.0, 1.0) : 0.5;
        return lo + (hi - lo) * r;
    };
    for (const auto& item : items) {
        const auto channel = protocol::channelFromRaw(item.channel);
        if (!channel) continue;
        const auto emoji = protocol::sanitizedEmoji(item.emoji);
        if (!emoji) continue;
        // A count of 0 still shows one bubble, and large counts stop at three: 200 gives 3.
        const int n = item.count == 0 ? 1 : std::min<int>(item.count, 3);
        for (int i = 0; i < n; ++i) {
            if (bubbles.size() >= kMaxReactionBubbles) {
                // Drops the oldest from the front and leaves the newest 11, so the list holds 12
                // after the push. The unsigned subtraction needs a cap of at least 11.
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
    // A non-zero track id settles the match alone. With id 0 and a blank title, every id-0 entry
    // of the channel matches.
    if (trackID != 0 || protocol::trimmedWhitespaceAndNewlines(title).empty()) return true;
    return entry.key() == extras::songRequestKey(0, extras::trimmedUTF8Prefix(title, 48),
                                                 extras::trimmedUTF8Prefix(artist, 32));
}
}  // namespace

bool applySongRequestRecord(std::vector<extras::SongRequestItem>& list, const protocol::SongRequestWire& record,
                            std::optional<protocol::VelvaneChannel> channel) {
    const auto recordChannel = protocol::channelFromRaw(record.channel);
    if (!recordChannel) return false;
    // Without a channel filter, records for any valid channel are applied.
    if (channel && *channel != *recordChannel) return false;
    switch (record.actionCode()) {
        case protocol::SongRequestWire::kActionRequest: {
            auto item = extras::songRequestItem(record);
            if (!item) return false;
            // Entries added here tie on addedAt, so the stable sort below leaves equal counts in
            // list order.
            item->addedAt = 0;
            const auto it = std::find_if(list.begin(), list.end(), [&](const extras::SongRequestItem& e) {
                return e.channel == item->channel && e.key() == item->key();
            });
            // A repeated request replaces the entry in place, its count included; counts are not
            // summed.
            if (it != list.end()) {
                *it = *item;
            } else {
                list.push_back(*item);
            }
            // With counts 3 and 1 listed and addedAt 0 throughout, a new request with count 3
            // lands between them.
            std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
                if (a.count != b.count) return a.count > b.count;
                return a.addedAt < b.addedAt;
            });
            return true;
        }
        case protocol::SongRequestWire::kActionClear:
            return std::erase_if(list, [&](const auto& e) { return e.channel == *recordChannel; }) > 0;
        case protocol::SongRequestWire::kActionDone:
        case protocol::SongRequestWire::kActionRemove:
        case protocol::SongRequestWire::kActionApprove:
            // True only when something was erased, whereas an accepted request returns true even
            // if it changed nothing.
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
