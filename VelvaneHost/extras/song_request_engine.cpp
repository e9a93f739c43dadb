/*
 * Holds the open requests in creation order and, for each counted guest, the times of accepted
 * submissions. A submission passes the accepting flag, the rate limit and the key search in turn,
 * and its time is recorded only when it is merged or added. Removal and lookup share one matching
 * rule, and ranking is done on a copy when the list is read. Removing a request does not give the
 * guest a submission back.
 */
#include "extras/song_request_engine.h"

#include <algorithm>

#include "protocol/text_rules.h"

namespace velvane::extras {

namespace {

// With a window of 300 s, a stamp 299 s old counts and one exactly 300 s old does not. A stamp
// later than now has a negative age and still counts.
bool stillCounts(platform::WallTime stamp, platform::WallTime now, std::chrono::nanoseconds window) {
    return now - stamp < window;
}

// Whether an entry is the one a removal or lookup names.
bool names(const SongRequestItem& entry, std::uint64_t trackID, protocol::VelvaneChannel channel,
           const std::optional<std::string>& titleKey) {
    if (entry.channel != channel || entry.trackID != trackID) return false;
    return !titleKey || entry.key() == *titleKey;
}

// For a title-only request with a title: the key that picks its one entry.
std::optional<std::string> titleKeyFor(std::uint64_t trackID, std::string_view title, std::string_view artist) {
    if (trackID != 0 || protocol::trimmedWhitespaceAndNewlines(title).empty()) return std::nullopt;
    // Cut to the same limits as the texts submit stores, so an overlong title still matches its
    // shortened entry.
    return songRequestKey(0, trimmedUTF8Prefix(title, SongRequestEngine::kTitleLimit),
                          trimmedUTF8Prefix(artist, SongRequestEngine::kArtistLimit));
}

// Entries stamped 1, 2, 3 with counts 3, 5, 3 are listed as 2, 1, 3.
bool listsBefore(const SongRequestItem& a, const SongRequestItem& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.addedAt < b.addedAt;
}

}  // namespace

SongRequestSubmitResult SongRequestEngine::submit(const SongRequestSubmission& request,
                                                  std::chrono::nanoseconds window, bool accepting,
                                                  platform::WallTime now, std::size_t maxPerWindow) {
    RUN_ON(queue_);
    if (!accepting) return SongRequestSubmitResult::notAccepting;
    // Must run before the reference to the guest's times is taken below, since it can erase
    // entries of submitTimes_.
    sweep(now, window);

    const protocol::Uuid counted = request.countedAs.value_or(request.guest);
    std::vector<platform::WallTime>& times = submitTimes_[counted];
    std::erase_if(times, [&](platform::WallTime stamp) { return !stillCounts(stamp, now, window); });
    if (times.size() >= maxPerWindow) {
        // The times can be empty here only when maxPerWindow is 0; the lookup above has then made
        // an empty entry, which is dropped again.
        if (times.empty()) submitTimes_.erase(counted);
        return SongRequestSubmitResult::rateLimited;
    }

    const std::string title = trimmedUTF8Prefix(request.title, kTitleLimit);
    const std::string artist = trimmedUTF8Prefix(request.artist, kArtistLimit);
    const std::string name = trimmedUTF8Prefix(request.name, kNameLimit);
    const std::string key = songRequestKey(request.trackID, title, artist);

    std::size_t open = 0;
    for (SongRequestItem& entry : items_) {
        if (entry.channel != request.channel) continue;
        if (entry.key() == key) {
            // The entry keeps its first requester and its stamp. At 255 the count stays put, yet
            // the submission still uses up one of the guest's.
            entry.count = std::min(entry.count + 1, kMaxCount);
            times.push_back(now);
            return SongRequestSubmitResult::merged;
        }
        ++open;
    }
    if (open >= kMaxOpenPerChannel) {
        // A guest with no counted submission keeps no entry, so refusals do not grow the table.
        if (times.empty()) submitTimes_.erase(counted);
        return SongRequestSubmitResult::listFull;
    }
    ++stamp_;
    items_.push_back(SongRequestItem{request.trackID, title, artist, request.guest, name, request.channel, 1, stamp_});
    times.push_back(now);
    return SongRequestSubmitResult::added;
}

void SongRequestEngine::sweep(platform::WallTime now, std::chrono::nanoseconds window) {
    // A clock that was set back sweeps at once instead of waiting until it has caught up with
    // lastSweep_.
    if (lastSweep_ && now >= *lastSweep_ && now - *lastSweep_ < std::chrono::seconds(1)) return;
    lastSweep_ = now;
    std::erase_if(submitTimes_, [&](const auto& entry) {
        return std::none_of(entry.second.begin(), entry.second.end(),
                            [&](platform::WallTime stamp) { return stillCounts(stamp, now, window); });
    });
}

bool SongRequestEngine::apply(const protocol::SongRequestWire& record) {
    const std::uint8_t action = record.actionCode();
    if (action != protocol::SongRequestWire::kActionDone && action != protocol::SongRequestWire::kActionRemove) {
        return false;
    }
    const auto channel = protocol::channelFromRaw(record.channel);
    if (!channel) return false;
    return remove(record.trackID, *channel, record.title, record.artist);
}

bool SongRequestEngine::remove(std::uint64_t trackID, protocol::VelvaneChannel channel, std::string_view title,
                               std::string_view artist) {
    const std::optional<std::string> titleKey = titleKeyFor(trackID, title, artist);
    RUN_ON(queue_);
    return std::erase_if(items_, [&](const SongRequestItem& entry) { return names(entry, trackID, channel, titleKey); }) > 0;
}

std::size_t SongRequestEngine::clearChannel(protocol::VelvaneChannel channel) {
    RUN_ON(queue_);
    return std::erase_if(items_, [channel](const SongRequestItem& entry) { return entry.channel == channel; });
}

std::vector<SongRequestItem> SongRequestEngine::items(std::optional<protocol::VelvaneChannel> channel) const {
    RUN_ON(queue_);
    std::vector<SongRequestItem> list;
    for (const SongRequestItem& entry : items_) {
        if (!channel || entry.channel == *channel) list.push_back(entry);
    }
    std::stable_sort(list.begin(), list.end(), listsBefore);
    return list;
}

std::optional<SongRequestItem> SongRequestEngine::item(std::uint64_t trackID, protocol::VelvaneChannel channel,
                                                       std::string_view title, std::string_view artist) const {
    const std::optional<std::string> titleKey = titleKeyFor(trackID, title, artist);
    // Goes through items(), which checks the queue and sorts, so among several title-only matches
    // the one with the highest count is returned.
    for (const SongRequestItem& entry : items(channel)) {
        if (names(entry, trackID, channel, titleKey)) return entry;
    }
    return std::nullopt;
}

void SongRequestEngine::reset() {
    RUN_ON(queue_);
    items_.clear();
    submitTimes_.clear();
    // Stamps may restart only because items_ is now empty; otherwise new entries would sort ahead
    // of older ones with the same count.
    stamp_ = 0;
    lastSweep_.reset();
}

std::size_t SongRequestEngine::trackedGuestCount() const {
    RUN_ON(queue_);
    return submitTimes_.size();
}

}  // namespace velvane::extras
