/*
 * Carries out song searches, adds, votes, skips and removals for the crowd queue. The live queue
 * and the rate limiters belong to one task queue, where commands arrive as posted jobs, mostly
 * tagged with the party they were posted in. After a change a job publishes an immutable snapshot
 * under a mutex, then posts to main, where the outlet refreshes and may be handed a file to play.
 * Other threads read only the snapshot, which can lag behind the live queue, so paths that act on
 * it recheck or correct themselves on the owning queue.
 */
#include "engine/crowd_queue_commands.h"

#include "diagnostics/log_escape.h"
#include "engine/control_rules.h"
#include "engine/support_values.h"
#include "extras/crowd_queue_snapshot.h"

#include <algorithm>

namespace velvane::engine {
namespace {

using protocol::VelvaneMessage;

}  // namespace

CrowdQueueCommands::CrowdQueueCommands(std::shared_ptr<EngineShared> shared,
                                       std::shared_ptr<extras::LocalFolderSource> library, platform::TaskQueue& queue,
                                       platform::TaskQueue& main)
    : shared_(std::move(shared)), library_(std::move(library)), queue_(queue), main_(main) {}

// Walks forward from the given song until one has a file, finishing each one that has none. If A
// and B lack files and C has one, the outcome is C with skipped 2; if the songs run out, the
// outcome has no song. It changes the live queue, so the caller must publish afterwards.
PlayableOutcome CrowdQueueCommands::playableNowPlaying(std::optional<extras::CrowdQueueItem> now) {
    RUN_ON(queue_);
    PlayableOutcome outcome;
    while (now) {
        if (auto file = library_->fileForSong(now->song.id)) {
            outcome.song = PlayableSong{std::move(*now), std::move(*file)};
            break;
        }
        shared_->dayLog("crowd-queue skip missing-file title=" + diagnostics::escapedForLog(now->song.title));
        ++outcome.skipped;
        now = crowdQueue_.finishIfPlaying(now->song.id);
    }
    return outcome;
}

// The copy is made before the lock is taken, so readers wait only for a pointer change. A reader
// already holding the old snapshot keeps it intact.
void CrowdQueueCommands::publishContents() {
    RUN_ON(queue_);
    auto contents = std::make_shared<const extras::CrowdQueueContents>(crowdQueue_.contents());
    platform::MutexLock lock(contentsMutex_);
    contents_ = std::move(contents);
}

// Has no queue check because main calls it as a party begins or ends: readers see an empty queue
// at once, without waiting for the posted reset.
void CrowdQueueCommands::clearContents() {
    auto empty = std::make_shared<const extras::CrowdQueueContents>();
    platform::MutexLock lock(contentsMutex_);
    contents_ = std::move(empty);
}

// Only the pointer is copied under the lock. The shared pointer then keeps that snapshot alive
// while its contents are copied out.
extras::CrowdQueueContents CrowdQueueCommands::contents() const {
    std::shared_ptr<const extras::CrowdQueueContents> contents;
    {
        platform::MutexLock lock(contentsMutex_);
        contents = contents_;
    }
    return *contents;
}

// Answers from the snapshot. Empty means either that nothing is playing or that the song's file is
// no longer found.
std::optional<std::filesystem::path> CrowdQueueCommands::nowPlayingFile() const {
    const auto playing = contents().nowPlaying;
    if (!playing) return std::nullopt;
    return library_->fileForSong(playing->song.id);
}

// The party is read here, on the caller's side, not when the job runs. That lets handle()
// recognise a command that waited in the queue while its party ended.
void CrowdQueueCommands::post(protocol::VelvaneMessage message, const protocol::Uuid& sender, std::string name,
                              Outlet outlet) {
    queue_.post(platform::weakly(shared_from_this(),
                                 [message = std::move(message), sender, name = std::move(name),
                                  outlet = std::move(outlet), party = currentParty()](CrowdQueueCommands& self) {
                                     self.handle(message, sender, name, outlet, party);
                                 }));
}

void CrowdQueueCommands::postSkip(std::string reason, Outlet outlet) {
    queue_.post(platform::weakly(shared_from_this(), [reason = std::move(reason), outlet = std::move(outlet),
                                                      party = currentParty()](CrowdQueueCommands& self) {
        self.skip(reason, outlet, party);
    }));
}

void CrowdQueueCommands::postRemoval(const protocol::Uuid& songID, Outlet outlet) {
    queue_.post(platform::weakly(shared_from_this(), [songID, outlet = std::move(outlet),
                                                      party = currentParty()](CrowdQueueCommands& self) {
        RUN_ON(self.queue_);
        if (!self.isCurrent(party)) return;
        // Only removing the song being played hands the player a new one, cutting the old one
        // short; otherwise the outlet is just told of the change.
        const bool wasPlaying = self.crowdQueue_.remove(songID);
        self.changed(outlet, party, wasPlaying, true);
    }));
}

// Passes true as the last argument of the queue's add, where a guest's add passes false, and goes
// through neither the rate limiter nor the crowd-queue channel check. The player gets a file only
// if the add started a song.
void CrowdQueueCommands::postForcedAdd(extras::Song song, const protocol::Uuid& guest, std::string name,
                                       Outlet outlet) {
    queue_.post(platform::weakly(shared_from_this(), [song = std::move(song), guest, name = std::move(name),
                                                      outlet = std::move(outlet),
                                                      party = currentParty()](CrowdQueueCommands& self) {
        RUN_ON(self.queue_);
        if (!self.isCurrent(party)) return;
        const bool startedNow =
            self.crowdQueue_.add(song, guest, name, true) == extras::CrowdQueueAddResult::startedNow;
        self.changed(outlet, party, startedNow, false);
    }));
}

void CrowdQueueCommands::postVoteSweep(std::shared_ptr<const GuestAddressBook> book, Outlet outlet) {
    queue_.post(platform::weakly(shared_from_this(), [book = std::move(book), outlet = std::move(outlet),
                                                      party = currentParty()](CrowdQueueCommands& self) {
        RUN_ON(self.queue_);
        if (!self.isCurrent(party)) return;
        // A false result ends the job here, so a sweep that reports nothing to do causes no
        // publishing and no refresh.
        if (!self.crowdQueue_.keepVotesOf([&](const protocol::Uuid& guest) { return book->counts(guest); })) return;
        self.changed(outlet, party);
    }));
}

// Answers directly on main when it can: with nothing playing the player is handed no file, and
// with a file found it is handed that. Only a playing song without a file needs the owning queue,
// because ending songs changes the live queue.
void CrowdQueueCommands::loadNowPlaying(bool skipCurrent, const Outlet& outlet) {
    RUN_ON(main_);
    const auto playing = contents().nowPlaying;
    std::optional<std::filesystem::path> file;
    if (playing) file = library_->fileForSong(playing->song.id);
    if (!playing || file) {
        if (auto target = outlet.lock()) target->handCrowdQueuePlayer(std::move(file), skipCurrent);
        return;
    }
    // The song playing now has left the library: the owner ends it and the songs after it
    // that have no file either.
    queue_.post(platform::weakly(shared_from_this(), [skipCurrent, outlet, party = currentParty()](
                                                         CrowdQueueCommands& self) {
        RUN_ON(self.queue_);
        if (!self.isCurrent(party)) return;
        // Starts from the live queue's current song, not the snapshot's, since the queue may have
        // moved on before this job ran.
        auto playable = self.playableNowPlaying(self.crowdQueue_.nowPlaying());
        std::optional<std::filesystem::path> file;
        if (playable.song) file = std::move(playable.song->file);
        // Without skipped songs the contents are unchanged, so there is no publishing and no
        // change notice, but the player still gets its file.
        if (playable.skipped > 0) self.publishContents();
        self.onMainForParty(outlet, party, [skipCurrent, skipped = playable.skipped,
                                            file = std::move(file)](CrowdQueueOutlet& o) {
            if (skipped > 0) o.crowdQueueChanged();
            o.handCrowdQueuePlayer(file, skipCurrent);
        });
    }));
}

// Returns the next file at once from the snapshot, without waiting for the owning queue, then
// posts the real step forward. The song foreseen is the first upcoming one with a file, matching
// how playableNowPlaying passes over songs without one. It does not modify the snapshot, so two
// calls before the job runs can foresee the same song.
std::optional<std::filesystem::path> CrowdQueueCommands::nextForPlayer(const Outlet& outlet) {
    std::optional<protocol::Uuid> foreseen;
    std::optional<std::filesystem::path> file;
    for (const auto& item : contents().upNext) {
        if (auto found = library_->fileForSong(item.song.id)) {
            foreseen = item.song.id;
            file = std::move(found);
            break;
        }
    }
    queue_.post(platform::weakly(shared_from_this(), [foreseen, outlet](CrowdQueueCommands& self) {
        RUN_ON(self.queue_);
        auto next = self.playableNowPlaying(self.crowdQueue_.finishCurrent()).song;
        self.publishContents();
        std::optional<protocol::Uuid> nextID;
        std::optional<std::filesystem::path> nextFile;
        if (next) {
            nextID = next->item.song.id;
            nextFile = std::move(next->file);
        }
        // Compares the song foreseen with the one the queue really reached. If C was foreseen but
        // a vote had put D first, the IDs differ and the player is switched to D. With no playable
        // song on either side both are empty, which counts as equal.
        self.main_.post([outlet, corrected = nextID != foreseen, nextFile = std::move(nextFile)] {
            auto target = outlet.lock();
            if (!target) return;
            target->crowdQueueChanged();
            // The contents the player's answer came from were behind the queue.
            if (corrected) target->handCrowdQueuePlayer(nextFile, true);
        });
    }));
    return file;
}

// Party numbers only count up and 0 is left for no party, so work tagged with an earlier party
// does not match the new one. The number is set before the reset is posted.
void CrowdQueueCommands::beginParty() {
    RUN_ON(main_);
    party_.store(++lastParty_, std::memory_order_release);
    clearContents();
    queue_.post(platform::weakly(shared_from_this(), [](CrowdQueueCommands& self) {
        RUN_ON(self.queue_);
        self.crowdQueue_.reset();
        self.publishContents();
    }));
}

// The number goes to 0 before anything else, so jobs still waiting are tagged with a party that
// has ended. The limiters are cleared inside the posted job because they belong to the owning
// queue.
void CrowdQueueCommands::endParty() {
    RUN_ON(main_);
    party_.store(0, std::memory_order_release);
    clearContents();
    // Behind everything already posted: a command that was under way as the party ended is undone.
    queue_.post(platform::weakly(shared_from_this(), [](CrowdQueueCommands& self) {
        RUN_ON(self.queue_);
        self.limiters_.clear();
        self.crowdQueue_.reset();
        self.publishContents();
    }));
}

void CrowdQueueCommands::changed(const Outlet& outlet, std::uint64_t party, bool handPlayer, bool skipCurrent) {
    RUN_ON(queue_);
    std::optional<std::filesystem::path> file;
    if (handPlayer) {
        // Done before publishing, since finding a playable song may end others without files and
        // the snapshot must show the result. If none is left, file stays empty and the outlet is
        // handed that.
        if (auto now = playableNowPlaying(crowdQueue_.nowPlaying()).song) file = std::move(now->file);
    }
    publishContents();
    onMainForParty(outlet, party, [handPlayer, skipCurrent, file = std::move(file)](CrowdQueueOutlet& o) {
        o.crowdQueueChanged();
        if (handPlayer) o.handCrowdQueuePlayer(file, skipCurrent);
    });
}

// The party is checked again on main, as it may end between the post and the call. The function is
// dropped if this object or the outlet is gone; otherwise both are held until it returns.
void CrowdQueueCommands::onMainForParty(const Outlet& outlet, std::uint64_t party,
                                        std::function<void(CrowdQueueOutlet&)> fn) {
    main_.post([weak = weak_from_this(), outlet, party, fn = std::move(fn)] {
        auto self = weak.lock();
        auto target = outlet.lock();
        if (!self || !target || !self->isCurrent(party)) return;
        fn(*target);
    });
}

void CrowdQueueCommands::handle(const protocol::VelvaneMessage& message, const protocol::Uuid& sender,
                                const std::string& name, const Outlet& outlet, std::uint64_t party) {
    RUN_ON(queue_);
    if (!isCurrent(party)) return;
    // Limits, votes and adds are counted under this ID, while replies go to the sender.
    const auto guest = countedGuest(*shared_, sender);
    // Comes before the message kind is looked at, so searches, adds and votes draw on one shared
    // allowance.
    if (!allow(guest)) {
        reject(sender, protocol::channelByte(crowdQueueChannel()), QueueRejectReason::rateLimited);
        return;
    }
    if (const auto* search = message.as<VelvaneMessage::QueueSearch>()) {
        answerSearch(sender, search->channel, search->requestID, search->query);
    } else if (const auto* addition = message.as<VelvaneMessage::QueueAdd>()) {
        add(sender, guest, name, addition->channel, addition->songID, outlet, party);
    } else if (const auto* vote = message.as<VelvaneMessage::QueueVote>()) {
        (void)crowdQueue_.vote(vote->songID, guest, vote->value);
        // The vote's result is ignored, so the snapshot is published and the outlet told even if
        // the vote changed nothing.
        changed(outlet, party);
    }
}

bool CrowdQueueCommands::allow(const protocol::Uuid& guest) {
    RUN_ON(queue_);
    const auto now = shared_->hostClock.nowNs();
    // Must run before the lookup: the sweep erases entries and could invalidate the iterator used
    // below.
    sweep(now);
    auto [it, inserted] = limiters_.try_emplace(guest);
    if (inserted) it->second.maxPerSecond = kMessagesPerSecond;
    return it->second.allow(now);
}

void CrowdQueueCommands::sweep(std::uint64_t nowNs) {
    RUN_ON(queue_);
    // Sweeps at most once per interval. A time earlier than the last sweep also sweeps, because
    // the unsigned difference would wrap: with last 100 and now 90, the first test fails and the
    // subtraction is never made.
    if (nowNs >= lastSweepNs_ && nowNs - lastSweepNs_ < kSweepIntervalNs) return;
    lastSweepNs_ = nowNs;
    std::erase_if(limiters_, [nowNs](const auto& entry) { return entry.second.idleAt(nowNs); });
}

std::size_t CrowdQueueCommands::limiterCount() const {
    RUN_ON(queue_);
    return limiters_.size();
}

void CrowdQueueCommands::answerSearch(const protocol::Uuid& guest, std::uint8_t channel, std::uint32_t requestID,
                                      const std::string& query) {
    RUN_ON(queue_);
    const auto crowdChannel = crowdQueueChannel();
    if (!crowdChannel) {
        reject(guest, channel, QueueRejectReason::noCrowdQueueChannel);
        return;
    }
    const auto matches = library_->search(query);
    VelvaneMessage::QueueSearchResults results;
    results.channel = protocol::rawValue(*crowdChannel);
    results.requestID = requestID;
    // The count travels in one byte: 300 matches are reported as 255, where a bare cast would give
    // 44. It counts all matches up to that cap, so it can exceed the number of songs sent.
    results.total = static_cast<std::uint8_t>(std::min<std::size_t>(matches.size(), 255));
    const auto shown = std::min(matches.size(), kSearchSongLimit);
    for (std::size_t i = 0; i < shown; ++i) results.songs.push_back(extras::songWire(matches[i]));
    // With no core there is nobody to send through, and the search goes unanswered.
    if (auto core = shared_->core()) core->sendToGuest(std::move(results), guest);
}

void CrowdQueueCommands::add(const protocol::Uuid& sender, const protocol::Uuid& guest, const std::string& name,
                             std::uint8_t channel, const protocol::Uuid& songID,
                             const Outlet& outlet, std::uint64_t party) {
    RUN_ON(queue_);
    const auto crowdChannel = crowdQueueChannel();
    // Replies name the crowd queue's real channel when there is one, and fall back to the channel
    // the guest sent.
    const auto replyChannel = crowdChannel ? protocol::rawValue(*crowdChannel) : channel;
    if (!crowdChannel) {
        reject(sender, replyChannel, QueueRejectReason::noCrowdQueueChannel);
        return;
    }
    const auto song = library_->song(songID);
    if (!song) {
        reject(sender, replyChannel, QueueRejectReason::notInLibrary);
        return;
    }
    using Result = extras::CrowdQueueAddResult;
    const auto result = crowdQueue_.add(*song, guest, guestDisplayName(name, sender), false);
    // The two rejections return before anything is published. The other results all publish, but
    // only startedNow hands the player a file.
    switch (result) {
    case Result::guestHasSong: reject(sender, replyChannel, QueueRejectReason::guestHasSong); return;
    case Result::nowPlaying: reject(sender, replyChannel, QueueRejectReason::nowPlaying); return;
    case Result::startedNow:
    case Result::queued:
    case Result::upvoted: break;
    }
    // The new picture of the queue to the window and the guests, then (when the add started
    // the song) the song to the player without cutting anything short.
    changed(outlet, party, result == Result::startedNow, false);
}

// Ends the current song and moves to the next with a file. When none is left the player is still
// handed an empty file with the skip flag set, and the log says "none".
void CrowdQueueCommands::skip(const std::string& reason, const Outlet& outlet, std::uint64_t party) {
    RUN_ON(queue_);
    if (!isCurrent(party)) return;
    const auto next = playableNowPlaying(crowdQueue_.finishCurrent()).song;
    publishContents();
    std::optional<std::filesystem::path> file;
    if (next) file = next->file;
    shared_->dayLog("crowd-queue " + reason + " next=" + (next ? next->item.song.title : std::string("none")));
    onMainForParty(outlet, party, [file](CrowdQueueOutlet& o) {
        o.crowdQueueChanged();
        o.handCrowdQueuePlayer(file, true);
    });
}

void CrowdQueueCommands::reject(const protocol::Uuid& guest, std::uint8_t channel, QueueRejectReason reason) {
    if (auto core = shared_->core()) {
        core->sendToGuest(VelvaneMessage::QueueReject{guest, channel, static_cast<std::uint8_t>(reason)}, guest);
    }
}

// A channel that has the crowd queue selected counts even while it is not streaming, so guests can
// search and add before playback starts.
std::optional<VelvaneChannel> CrowdQueueCommands::crowdQueueChannel() const {
    return channelPlaying(shared_->partyCell->get().channels, protocol::VelvaneAudioSource::crowdQueue());
}

}  // namespace velvane::engine
