#include "engine/crowd_queue_commands.h"

#include "diagnostics/log_escape.h"
#include "engine/host_engine.h"
#include "engine/network_wiring.h"
#include "engine/support_values.h"
#include "extras/crowd_queue_snapshot.h"

#include <algorithm>

namespace velvane::engine {
namespace {

using protocol::VelvaneMessage;

}  // namespace

PlayableOutcome playableNowPlaying(std::optional<extras::CrowdQueueItem> now, EngineShared& shared,
                                   const extras::LocalFolderSource& library) {
    PlayableOutcome outcome;
    while (now) {
        if (auto file = library.fileForSong(now->song.id)) {
            outcome.song = PlayableSong{std::move(*now), std::move(*file)};
            break;
        }
        shared.dayLog("crowd-queue skip missing-file title=" + diagnostics::escapedForLog(now->song.title));
        ++outcome.skipped;
        now = shared.queueEngine.finishIfPlaying(now->song.id);
    }
    return outcome;
}

CrowdQueueCommands::CrowdQueueCommands(std::shared_ptr<EngineShared> shared,
                                       std::shared_ptr<extras::LocalFolderSource> library, platform::TaskQueue& queue,
                                       platform::TaskQueue& main)
    : shared_(std::move(shared)), library_(std::move(library)), queue_(queue), main_(main) {}

void CrowdQueueCommands::post(protocol::VelvaneMessage message, const protocol::Uuid& sender, std::string name,
                              std::weak_ptr<HostEngine> engine) {
    queue_.post(platform::weakly(shared_from_this(),
                                 [message = std::move(message), sender, name = std::move(name),
                                  engine = std::move(engine), party = currentParty()](CrowdQueueCommands& self) {
                                     self.handle(message, sender, name, engine, party);
                                 }));
}

void CrowdQueueCommands::postSkip(std::string reason, std::weak_ptr<HostEngine> engine) {
    queue_.post(platform::weakly(shared_from_this(), [reason = std::move(reason), engine = std::move(engine),
                                                      party = currentParty()](CrowdQueueCommands& self) {
        self.skip(reason, engine, party);
    }));
}

void CrowdQueueCommands::postRemoval(const protocol::Uuid& songID, std::weak_ptr<HostEngine> engine) {
    queue_.post(platform::weakly(shared_from_this(), [songID, engine = std::move(engine),
                                                      party = currentParty()](CrowdQueueCommands& self) {
        RUN_ON(self.queue_);
        if (!self.isCurrent(party)) return;
        const bool wasPlaying = self.shared_->queueEngine.remove(songID);
        self.onMainForParty(engine, party, [wasPlaying](HostEngine& e) {
            e.publishCrowdQueueSnapshot();
            e.broadcastQueueState();
            if (wasPlaying) e.loadCrowdQueueSongIntoPlayer(true);
        });
    }));
}

void CrowdQueueCommands::postVoteSweep(std::shared_ptr<const GuestAddressBook> book, std::weak_ptr<HostEngine> engine) {
    queue_.post(platform::weakly(shared_from_this(), [book = std::move(book), engine = std::move(engine),
                                                      party = currentParty()](CrowdQueueCommands& self) {
        RUN_ON(self.queue_);
        if (!self.isCurrent(party)) return;
        if (!self.shared_->queueEngine.keepVotesOf([&](const protocol::Uuid& guest) { return book->counts(guest); })) {
            return;
        }
        self.onMainForParty(engine, party, [](HostEngine& e) {
            e.publishCrowdQueueSnapshot();
            e.broadcastQueueState();
        });
    }));
}

void CrowdQueueCommands::beginParty() {
    RUN_ON(main_);
    party_.store(++lastParty_, std::memory_order_release);
    shared_->queueEngine.reset();
}

void CrowdQueueCommands::endParty() {
    RUN_ON(main_);
    party_.store(0, std::memory_order_release);
    shared_->queueEngine.reset();
    // Behind everything already posted: a command that was under way as the party ended is undone.
    queue_.post(platform::weakly(shared_from_this(), [](CrowdQueueCommands& self) {
        RUN_ON(self.queue_);
        self.limiters_.clear();
        self.shared_->queueEngine.reset();
    }));
}

void CrowdQueueCommands::onMainForParty(const std::weak_ptr<HostEngine>& engine, std::uint64_t party,
                                        std::function<void(HostEngine&)> fn) {
    main_.post([weak = weak_from_this(), engine, party, fn = std::move(fn)] {
        auto self = weak.lock();
        auto strong = engine.lock();
        if (!self || !strong || !self->isCurrent(party)) return;
        fn(*strong);
    });
}

void CrowdQueueCommands::handle(const protocol::VelvaneMessage& message, const protocol::Uuid& sender,
                                const std::string& name, const std::weak_ptr<HostEngine>& engine, std::uint64_t party) {
    RUN_ON(queue_);
    if (!isCurrent(party)) return;
    const auto guest = countedGuest(*shared_, sender);
    if (!allow(guest)) {
        reject(sender, protocol::channelByte(crowdQueueChannel()), QueueRejectReason::rateLimited);
        return;
    }
    if (const auto* search = message.as<VelvaneMessage::QueueSearch>()) {
        answerSearch(sender, search->channel, search->requestID, search->query);
    } else if (const auto* addition = message.as<VelvaneMessage::QueueAdd>()) {
        add(sender, guest, name, addition->channel, addition->songID, engine, party);
    } else if (const auto* vote = message.as<VelvaneMessage::QueueVote>()) {
        (void)shared_->queueEngine.vote(vote->songID, guest, vote->value);
        onMainForParty(engine, party, [](HostEngine& e) {
            e.publishCrowdQueueSnapshot();
            e.broadcastQueueState();
        });
    }
}

bool CrowdQueueCommands::allow(const protocol::Uuid& guest) {
    RUN_ON(queue_);
    const auto now = shared_->hostClock.nowNs();
    sweep(now);
    auto [it, inserted] = limiters_.try_emplace(guest);
    if (inserted) it->second.maxPerSecond = kMessagesPerSecond;
    return it->second.allow(now);
}

void CrowdQueueCommands::sweep(std::uint64_t nowNs) {
    RUN_ON(queue_);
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
    results.total = static_cast<std::uint8_t>(std::min<std::size_t>(matches.size(), 255));
    const auto shown = std::min(matches.size(), kSearchSongLimit);
    for (std::size_t i = 0; i < shown; ++i) results.songs.push_back(extras::songWire(matches[i]));
    if (auto core = shared_->core()) core->sendToGuest(std::move(results), guest);
}

void CrowdQueueCommands::add(const protocol::Uuid& sender, const protocol::Uuid& guest, const std::string& name,
                             std::uint8_t channel, const protocol::Uuid& songID,
                             const std::weak_ptr<HostEngine>& engine, std::uint64_t party) {
    RUN_ON(queue_);
    const auto crowdChannel = crowdQueueChannel();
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
    const auto result = shared_->queueEngine.add(*song, guest, guestDisplayName(name, sender), false);
    switch (result) {
    case Result::guestHasSong: reject(sender, replyChannel, QueueRejectReason::guestHasSong); return;
    case Result::nowPlaying: reject(sender, replyChannel, QueueRejectReason::nowPlaying); return;
    case Result::startedNow:
    case Result::queued:
    case Result::upvoted: break;
    }
    // The new picture of the queue to the window and the guests, then (when the add started
    // the song) the song to the player without cutting anything short.
    onMainForParty(engine, party, [startedNow = result == Result::startedNow](HostEngine& e) {
        e.publishCrowdQueueSnapshot();
        e.broadcastQueueState();
        if (startedNow) e.loadCrowdQueueSongIntoPlayer(false);
    });
}

void CrowdQueueCommands::skip(const std::string& reason, const std::weak_ptr<HostEngine>& engine, std::uint64_t party) {
    RUN_ON(queue_);
    if (!isCurrent(party)) return;
    const auto next = playableNowPlaying(shared_->queueEngine.finishCurrent(), *shared_, *library_).song;
    std::optional<std::filesystem::path> file;
    if (next) file = next->file;
    shared_->dayLog("crowd-queue " + reason + " next=" + (next ? next->item.song.title : std::string("none")));
    onMainForParty(engine, party, [file](HostEngine& e) {
        e.publishCrowdQueueSnapshot();
        e.broadcastQueueState();
        e.handCrowdQueuePlayer(file, true);
    });
}

void CrowdQueueCommands::reject(const protocol::Uuid& guest, std::uint8_t channel, QueueRejectReason reason) {
    if (auto core = shared_->core()) {
        core->sendToGuest(VelvaneMessage::QueueReject{guest, channel, static_cast<std::uint8_t>(reason)}, guest);
    }
}

std::optional<VelvaneChannel> CrowdQueueCommands::crowdQueueChannel() const {
    return channelPlaying(shared_->partyCell->get().channels, protocol::VelvaneAudioSource::crowdQueue());
}

}  // namespace velvane::engine
