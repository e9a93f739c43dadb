/*
 * Applies adds, votes and removals to one playing song and a list of waiting ones, matching songs
 * by id. An operation that ends the playing song, reset aside, empties nowPlaying_ and then calls
 * playBestIfIdle, which keeps songs from waiting while nothing plays. Votes only change an item's
 * guest lists; the play order is worked out when the next song is picked or the contents are
 * copied.
 */
#include "extras/crowd_queue_engine.h"

#include <algorithm>

namespace velvane::extras {

namespace {

// Each comparison counts as 0 or 1: 5 gives 1 - 0 = 1, -3 gives 0 - 1 = -1 and 0 gives 0.
std::int8_t sign(std::int8_t value) noexcept { return static_cast<std::int8_t>((value > 0) - (value < 0)); }

}  // namespace

void CrowdQueueEngine::reset() {
    RUN_ON(queue_);
    nowPlaying_.reset();
    waiting_.clear();
    stamp_ = 0;
}

CrowdQueueAddResult CrowdQueueEngine::add(const Song& song, const protocol::Uuid& guest, const std::string& name,
                                          bool forced) {
    RUN_ON(queue_);
    if (nowPlaying_ && nowPlaying_->song.id == song.id) return CrowdQueueAddResult::nowPlaying;
    // Up-voting a waiting song comes before the one-song-per-guest rule, so a guest with a
    // song waiting may still back someone else's.
    for (CrowdQueueItem& item : waiting_) {
        if (item.song.id == song.id) {
            applyCrowdVote(item, guest, 1);
            return CrowdQueueAddResult::upvoted;
        }
    }
    if (!forced && std::any_of(waiting_.begin(), waiting_.end(),
                               [&guest](const CrowdQueueItem& item) { return item.addedBy == guest; })) {
        return CrowdQueueAddResult::guestHasSong;
    }
    // Only an accepted new song takes a stamp; up votes and refusals leave it unchanged.
    ++stamp_;
    CrowdQueueItem item{song, guest, name, stamp_, {guest}, {}};
    // Idle means the waiting list is empty too, so the new song can start without being compared
    // with others.
    if (!nowPlaying_) {
        nowPlaying_ = std::move(item);
        return CrowdQueueAddResult::startedNow;
    }
    waiting_.push_back(std::move(item));
    return CrowdQueueAddResult::queued;
}

bool CrowdQueueEngine::remove(const protocol::Uuid& songID) {
    RUN_ON(queue_);
    if (nowPlaying_ && nowPlaying_->song.id == songID) {
        nowPlaying_.reset();
        playBestIfIdle();
        return true;
    }
    // The false below covers both a waiting song taken out and an id that was not found.
    std::erase_if(waiting_, [&songID](const CrowdQueueItem& item) { return item.song.id == songID; });
    return false;
}

bool CrowdQueueEngine::vote(const protocol::Uuid& songID, const protocol::Uuid& guest, std::int8_t value) {
    RUN_ON(queue_);
    const std::int8_t direction = sign(value);
    if (nowPlaying_ && nowPlaying_->song.id == songID) {
        applyCrowdVote(*nowPlaying_, guest, direction);
        return true;
    }
    for (CrowdQueueItem& item : waiting_) {
        if (item.song.id == songID) {
            applyCrowdVote(item, guest, direction);
            return true;
        }
    }
    return false;
}

bool CrowdQueueEngine::keepVotesOf(const std::function<bool(const protocol::Uuid&)>& counts) {
    RUN_ON(queue_);
    const auto gone = [&counts](const protocol::Uuid& guest) { return !counts(guest); };
    std::size_t withdrawn = 0;
    const auto keepIn = [&](CrowdQueueItem& item) {
        // The sum runs both erasures; a short-circuiting || could skip the down votes.
        withdrawn += std::erase_if(item.up, gone) + std::erase_if(item.down, gone);
    };
    if (nowPlaying_) keepIn(*nowPlaying_);
    for (CrowdQueueItem& item : waiting_) keepIn(item);
    return withdrawn > 0;
}

void CrowdQueueEngine::advanceIfIdle() {
    RUN_ON(queue_);
    playBestIfIdle();
}

std::optional<CrowdQueueItem> CrowdQueueEngine::finishCurrent() {
    RUN_ON(queue_);
    nowPlaying_.reset();
    playBestIfIdle();
    return nowPlaying_;
}

std::optional<CrowdQueueItem> CrowdQueueEngine::finishIfPlaying(const protocol::Uuid& songID) {
    RUN_ON(queue_);
    if (nowPlaying_ && nowPlaying_->song.id == songID) {
        nowPlaying_.reset();
        playBestIfIdle();
    }
    return nowPlaying_;
}

void CrowdQueueEngine::playBestIfIdle() {
    if (nowPlaying_ || waiting_.empty()) return;
    // The first in play order; a linear pass finds it without sorting a copy.
    auto best = waiting_.begin();
    for (auto it = std::next(best); it != waiting_.end(); ++it) {
        // Replaced only by an item that plays before it, so where playsBefore separates neither,
        // the one added earlier stays.
        if (playsBefore(*it, *best)) best = it;
    }
    // Copied out first, because the erase invalidates the iterator.
    CrowdQueueItem next = *best;
    std::erase_if(waiting_, [&next](const CrowdQueueItem& item) { return item.song.id == next.song.id; });
    nowPlaying_ = std::move(next);
}

CrowdQueueContents CrowdQueueEngine::contents() const {
    RUN_ON(queue_);
    // Only the copy is put in play order; waiting_ keeps its order of adding.
    return CrowdQueueContents{nowPlaying_, inPlayOrder(waiting_)};
}

std::optional<CrowdQueueItem> CrowdQueueEngine::nowPlaying() const {
    RUN_ON(queue_);
    return nowPlaying_;
}

}  // namespace velvane::extras
