/*
 * Keeps the host's list of remote DJs on the main queue and turns changes of channel, pause or
 * live flag into a new seat map. Audio facts come back the other way: frame times are read from
 * the heard-audio board, matched by DJ id and audio epoch, so times from before the DJ's current
 * seat do not count. Two kinds of epoch steer the audio queue from here: a channel's timeline
 * epoch makes it restart that channel, a DJ's audio epoch makes it forget that DJ. A DJ enters
 * through hello, gets a channel through approve or reassign, and turns live through audioStarted
 * or refreshLiveness. Changes are made to the roster first and published last.
 */
#include "dj/host/host_dj_seats.h"

#include <algorithm>

#include "protocol/text_rules.h"

namespace velvane::dj {

using platform::fail;

HostDJSeats::HostDJSeats(platform::TaskQueue& mainQueue, const platform::HostClock& hostClock,
                         const platform::WallClock& wallClock, DJSeatBoard& seats, const DJHeardAudioBoard& heard)
    : main_(mainQueue), hostClock_(hostClock), wallClock_(wallClock), seats_(seats), heard_(heard) {
    // The vector can still grow past this, so an Entry pointer holds only until the next hello or
    // removal.
    roster_.reserve(8);
}

HostDJSeats::Entry* HostDJSeats::entryFor(const Uuid& id) {
    for (auto& entry : roster_) {
        if (entry.info.id == id) return &entry;
    }
    return nullptr;
}

const HostDJSeats::Entry* HostDJSeats::entryFor(const Uuid& id) const {
    for (const auto& entry : roster_) {
        if (entry.info.id == id) return &entry;
    }
    return nullptr;
}

// The first match is enough, because two entries never hold the same channel: approve skips the
// channels of the others and reassign swaps. An entry without a channel equals no channel and is
// passed over.
HostDJSeats::Entry* HostDJSeats::entryOnChannel(VelvaneChannel channel) {
    for (auto& entry : roster_) {
        if (entry.info.channel == channel) return &entry;
    }
    return nullptr;
}

const HostDJSeats::Entry* HostDJSeats::entryOnChannel(VelvaneChannel channel) const {
    for (const auto& entry : roster_) {
        if (entry.info.channel == channel) return &entry;
    }
    return nullptr;
}

// The new epoch reaches the audio queue with the next publish; follow() there sees the difference
// and resets the channel's timeline. The live flag is cleared too, so a caller that wants it kept
// must set it afterwards.
void HostDJSeats::restartTimeline(VelvaneChannel channel) {
    live_[protocol::rawValue(channel)] = false;
    timelineEpochs_[protocol::rawValue(channel)] = ++lastEpoch_;
}

// Changing the epoch is enough to forget: what the board still holds under the old epoch no longer
// matches in lastAudioNsOf, even before the audio queue has seen the new map.
void HostDJSeats::forgetAudio(Entry& entry) { entry.audioEpoch = ++lastEpoch_; }

void HostDJSeats::markHeard(Entry& entry) {
    entry.info.lastHeard = wallClock_.now();
    entry.lastHeardNs = hostClock_.nowNs();
}

// Zero stands for no audio, so callers must test for it before doing arithmetic with the result.
std::uint64_t HostDJSeats::lastAudioNsOf(const Entry& entry) const {
    if (!entry.info.channel) return 0;
    const auto heard = heard_.find(entry.info.id, entry.audioEpoch);
    return heard ? heard->lastAudioNs : 0;
}

// Audio frames do not pass through markHeard, so the stored date can lag behind a DJ that is only
// streaming; the later of the two dates is given.
RemoteDJInfo HostDJSeats::infoOf(const Entry& entry) const {
    RemoteDJInfo info = entry.info;
    if (entry.info.channel) {
        if (const auto heard = heard_.find(entry.info.id, entry.audioEpoch)) {
            info.lastHeard = std::max(info.lastHeard, heard->lastAudioAt);
        }
    }
    return info;
}

// Tells whether a live flag may travel with the DJ to another channel. A waiting DJ counts as soon
// as it has audio, since audioStarted may not have run yet. The age of the audio is not checked
// here; refreshLiveness does that on its next run.
bool HostDJSeats::isAudioActive(const Entry& entry) const {
    return !entry.info.sendPaused && lastAudioNsOf(entry) != 0 &&
           (entry.info.status == DJLinkStatus::waiting || entry.info.status == DJLinkStatus::live);
}

// Builds a whole map from the roster and swaps it in, so readers hold either the old map or the
// new one and never a half-changed seat. DJs without a channel are left out.
void HostDJSeats::publish() {
    DJSeatMap map;
    map.timelineEpochs = timelineEpochs_;
    for (const auto& entry : roster_) {
        if (!entry.info.channel) continue;
        const auto index = protocol::rawValue(*entry.info.channel);
        // A seat is live only when status and flag agree. A waiting DJ moved with active audio has
        // its flag set but is not live in the map, so the relay's next placed frame can still
        // report it and bring its status to live.
        map.seats[index] = DJSeat{entry.info.id, entry.info.sendPaused,
                                  entry.info.status == DJLinkStatus::live && live_[index].value_or(false),
                                  entry.audioEpoch, entry.pauses};
    }
    // The version is set after this comparison and grows by one per published change: from 7 to 8,
    // or stays 7 when nothing differs. The audio queue skips its work on an equal version.
    if (map.sameSeats(*published_)) return;
    map.version = published_->version + 1;
    published_ = std::make_shared<const DJSeatMap>(std::move(map));
    seats_.publish(published_);
}

void HostDJSeats::reset() {
    RUN_ON(main_);
    roster_.clear();
    // Fresh epochs are needed although the roster is empty: without them the audio queue would
    // carry the old numbering into the next party.
    for (auto channel : protocol::kAllChannels) restartTimeline(channel);
    live_ = {};
    publish();
}

// A known DJ is handled before the limit is checked, so its repeated hello gets through even when
// the waiting list is full. Nothing is published, since neither a name nor a pending DJ is part of
// the seat map.
DJHelloOutcome HostDJSeats::hello(const Uuid& id, std::string name) {
    RUN_ON(main_);
    if (auto* entry = entryFor(id)) {
        entry->info.name = std::move(name);
        markHeard(*entry);
        return DJHelloOutcome::refreshed;
    }
    if (pendingCount() >= kMaxPendingDJs) return DJHelloOutcome::refused;
    Entry entry;
    entry.info.id = id;
    entry.info.name = std::move(name);
    markHeard(entry);
    roster_.push_back(std::move(entry));
    return DJHelloOutcome::added;
}

std::size_t HostDJSeats::pendingCount() const {
    RUN_ON(main_);
    return static_cast<std::size_t>(std::count_if(roster_.begin(), roster_.end(), [](const Entry& entry) {
        return entry.info.status == DJLinkStatus::pending;
    }));
}

std::vector<RemoteDJInfo> HostDJSeats::roster() const {
    RUN_ON(main_);
    std::vector<RemoteDJInfo> out;
    out.reserve(roster_.size());
    for (const auto& entry : roster_) out.push_back(infoOf(entry));
    return out;
}

std::optional<RemoteDJInfo> HostDJSeats::find(const Uuid& id) const {
    RUN_ON(main_);
    if (const auto* entry = entryFor(id)) return infoOf(*entry);
    return std::nullopt;
}

std::optional<RemoteDJInfo> HostDJSeats::djOnChannel(std::optional<VelvaneChannel> channel) const {
    RUN_ON(main_);
    if (!channel) return std::nullopt;
    if (const auto* entry = entryOnChannel(*channel)) return infoOf(*entry);
    return std::nullopt;
}

protocol::ChannelMask HostDJSeats::occupiedChannels() const {
    RUN_ON(main_);
    protocol::ChannelMask mask = 0;
    for (const auto& entry : roster_) {
        if (entry.info.channel) mask |= protocol::channelBit(*entry.info.channel);
    }
    return mask;
}

std::vector<RemoteDJInfo> HostDJSeats::assignedDJs() const {
    RUN_ON(main_);
    std::vector<RemoteDJInfo> out;
    for (const auto& entry : roster_) {
        if (entry.info.channel) out.push_back(infoOf(entry));
    }
    sortRemoteDJsByName(out);
    return out;
}

// Approving a DJ that already has a channel is allowed and begins a new seat, even on the same
// channel: the pause is lifted, the timeline restarts and earlier audio stops counting.
platform::Result<VelvaneChannel, DJDecisionReason> HostDJSeats::approve(const Uuid& id,
                                                                       std::optional<VelvaneChannel> preferred) {
    RUN_ON(main_);
    auto* entry = entryFor(id);
    if (!entry) return fail(DJDecisionReason::hostDenied);
    protocol::ChannelMask occupied = 0;
    // The DJ's own channel is left out of the mask, so with all three channels taken it can still
    // be given its own again.
    for (const auto& other : roster_) {
        if (other.info.id != id && other.info.channel) occupied |= protocol::channelBit(*other.info.channel);
    }
    const auto chosen = pickFreeChannel(occupied, preferred);
    if (!chosen) return fail(DJDecisionReason::noFreeChannel);
    // The channel left behind has no holder now; the DJ that gets it next must not continue this
    // one's numbering.
    if (entry->info.channel && *entry->info.channel != *chosen) restartTimeline(*entry->info.channel);
    entry->info.channel = chosen;
    entry->info.status = DJLinkStatus::waiting;
    entry->info.requestedChannel.reset();
    entry->info.sendPaused = false;
    markHeard(*entry);
    restartTimeline(*chosen);
    // Without this, audio from the previous seat could make the DJ live before it has sent a frame
    // in the new one.
    forgetAudio(*entry);
    publish();
    return *chosen;
}

// Three cases: a DJ without a channel begins a seat as in approve, a seated DJ moves to a free
// channel keeping its audio epoch, and two seated DJs trade channels. Asking for the channel
// already held succeeds and changes nothing, so a pending channel request stays as well.
platform::Result<DJReassignOutcome, DJDecisionReason> HostDJSeats::reassign(const Uuid& id, VelvaneChannel target) {
    RUN_ON(main_);
    auto* mover = entryFor(id);
    if (!mover) return fail(DJDecisionReason::hostDenied);
    if (mover->info.channel == target) return DJReassignOutcome::moved(target);

    Entry* occupant = entryOnChannel(target);
    if (!occupant) {
        if (!mover->info.channel) {
            mover->info.channel = target;
            mover->info.status = DJLinkStatus::waiting;
            mover->info.requestedChannel.reset();
            mover->info.sendPaused = false;
            markHeard(*mover);
            restartTimeline(target);
            forgetAudio(*mover);
            publish();
            return DJReassignOutcome::moved(target);
        }
        restartTimeline(*mover->info.channel);
        // The audio epoch is unchanged by a move, so the frames heard on the old channel still
        // count here.
        const bool active = isAudioActive(*mover);
        mover->info.channel = target;
        mover->info.requestedChannel.reset();
        if (mover->info.status == DJLinkStatus::pending) mover->info.status = DJLinkStatus::waiting;
        markHeard(*mover);
        restartTimeline(target);
        // Must follow restartTimeline, which has just set this flag to false; in the other order a
        // streaming DJ would look silent after the move.
        live_[protocol::rawValue(target)] = active;
        publish();
        return DJReassignOutcome::moved(target);
    }

    // A DJ without a channel has nothing to trade, and the occupant is not pushed out for it.
    if (!mover->info.channel) return fail(DJDecisionReason::noFreeChannel);
    const VelvaneChannel from = *mover->info.channel;
    mover->info.channel = target;
    occupant->info.channel = from;
    for (Entry* entry : {mover, occupant}) {
        entry->info.requestedChannel.reset();
        markHeard(*entry);
    }
    // The flags belong to channels, not DJs, so both are worked out again from the new holders.
    // Example: a streaming DJ on A swaps with a paused one on B; afterwards B is live and A is
    // not.
    live_[protocol::rawValue(target)] = isAudioActive(*mover);
    live_[protocol::rawValue(from)] = isAudioActive(*occupant);
    publish();
    return DJReassignOutcome::swapped(from, target, occupant->info.id);
}

// The copy is taken before the erase, which shifts later entries into this index. The index must
// be valid; both callers return straight after, so their loops do not go on over the changed
// vector.
RemovedDJ HostDJSeats::removeAt(std::size_t index) {
    RemovedDJ removed{infoOf(roster_[index]), roster_[index].info.channel};
    if (removed.channel) restartTimeline(*removed.channel);
    roster_.erase(roster_.begin() + static_cast<std::ptrdiff_t>(index));
    publish();
    return removed;
}

std::optional<RemovedDJ> HostDJSeats::removeDJ(const Uuid& id) {
    RUN_ON(main_);
    for (std::size_t i = 0; i < roster_.size(); ++i) {
        if (roster_[i].info.id == id) return removeAt(i);
    }
    return std::nullopt;
}

std::optional<RemoteDJInfo> HostDJSeats::removeDJOnChannel(VelvaneChannel channel) {
    RUN_ON(main_);
    for (std::size_t i = 0; i < roster_.size(); ++i) {
        if (roster_[i].info.channel == channel) return removeAt(i).info;
    }
    return std::nullopt;
}

void HostDJSeats::touch(const Uuid& id) {
    RUN_ON(main_);
    if (auto* entry = entryFor(id)) markHeard(*entry);
}

// Resuming does not set the live flag; that waits for audioStarted or the next refreshLiveness.
std::optional<VelvaneChannel> HostDJSeats::setSendPaused(const Uuid& id, bool paused) {
    RUN_ON(main_);
    auto* entry = entryFor(id);
    if (!entry) return std::nullopt;
    // Counts only the change from running to paused, so a repeated pause adds nothing. The count
    // lets the audio queue notice a pause even when the DJ has resumed before its next frame is
    // relayed.
    if (paused && !entry->info.sendPaused) ++entry->pauses;
    entry->info.sendPaused = paused;
    if (entry->info.channel && paused) live_[protocol::rawValue(*entry->info.channel)] = false;
    publish();
    return entry->info.channel;
}

std::optional<std::pair<VelvaneChannel, std::string>> HostDJSeats::setNowPlaying(const Uuid& id,
                                                                                std::string_view text) {
    RUN_ON(main_);
    std::string cleaned(text);
    // Blanks are put in before trimming, and the cut comes last so that blanks at the ends use up
    // none of the byte limit.
    std::replace_if(cleaned.begin(), cleaned.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    cleaned = protocol::utf8Truncated(protocol::trimmedWhitespaceAndNewlines(cleaned), kNowPlayingByteLimit);

    auto* entry = entryFor(id);
    if (!entry || !entry->info.channel) return std::nullopt;
    entry->info.nowPlaying = cleaned;
    return std::make_pair(*entry->info.channel, std::move(cleaned));
}

// Records the wish without moving the DJ. Asking for the channel it already holds withdraws an
// earlier request.
std::optional<RemoteDJInfo> HostDJSeats::requestChannel(const Uuid& id, VelvaneChannel channel) {
    RUN_ON(main_);
    auto* entry = entryFor(id);
    if (!entry || !entry->info.channel) return std::nullopt;
    if (*entry->info.channel == channel) {
        entry->info.requestedChannel.reset();
    } else {
        entry->info.requestedChannel = channel;
    }
    return infoOf(*entry);
}

// The setting is stored for a pending DJ too; its answer is none all the same, as for an unknown
// DJ.
std::optional<VelvaneChannel> HostDJSeats::setAcceptingRequests(const Uuid& id, bool accepting) {
    RUN_ON(main_);
    auto* entry = entryFor(id);
    if (!entry) return std::nullopt;
    entry->info.acceptingRequests = accepting;
    return entry->info.channel;
}

void HostDJSeats::clearRequestedChannel(const Uuid& id) {
    RUN_ON(main_);
    if (auto* entry = entryFor(id)) entry->info.requestedChannel.reset();
}

bool HostDJSeats::isLive(VelvaneChannel channel) const {
    RUN_ON(main_);
    return live_[protocol::rawValue(channel)].value_or(false);
}

bool HostDJSeats::isChannelPaused(VelvaneChannel channel) const {
    RUN_ON(main_);
    const auto* entry = entryOnChannel(channel);
    return entry && entry->info.sendPaused;
}

bool HostDJSeats::audioStarted(const Uuid& id, VelvaneChannel channel) {
    RUN_ON(main_);
    auto* entry = entryFor(id);
    // The call was posted from another queue, so the DJ may have left, moved or paused since. An
    // unassigned DJ fails the channel comparison as well.
    if (!entry || entry->info.channel != channel || entry->info.sendPaused || lastAudioNsOf(*entry) == 0) return false;
    entry->info.status = DJLinkStatus::live;
    live_[protocol::rawValue(channel)] = true;
    publish();
    return true;
}

// Works by remembering the audio epoch already answered for. Moves between channels and swaps keep
// that epoch, so they do not give a second true. A DJ that never had a seat has both epochs at 0
// and gets false.
bool HostDJSeats::takeFirstAudioOfSeat(const Uuid& id) {
    RUN_ON(main_);
    auto* entry = entryFor(id);
    if (!entry || entry->firstAudioEpoch == entry->audioEpoch) return false;
    entry->firstAudioEpoch = entry->audioEpoch;
    return true;
}

std::vector<VelvaneChannel> HostDJSeats::refreshLiveness(std::uint64_t nowNs) {
    RUN_ON(main_);
    std::vector<VelvaneChannel> changed;
    for (auto& entry : roster_) {
        if (!entry.info.channel) continue;
        const VelvaneChannel channel = *entry.info.channel;
        auto& live = live_[protocol::rawValue(channel)];
        const std::uint64_t lastAudio = lastAudioNsOf(entry);
        // With nowNs at 1000 ms, audio at 650 ms is fresh (350 ms old) and audio at 600 ms is not
        // (exactly 400). The first test keeps the unsigned subtraction from wrapping when the
        // audio queue stamped a frame after nowNs was read.
        const bool fresh = lastAudio != 0 && (lastAudio >= nowNs || nowNs - lastAudio < kFreshAudioNs);
        // The status is left alone during a pause, so silence the DJ asked for does not mark it as
        // dropped.
        if (entry.info.sendPaused) {
            if (live.value_or(false)) {
                live = false;
                changed.push_back(channel);
            }
            continue;
        }
        // An absent flag counts as false: it is reported when audio is fresh and stays absent
        // otherwise.
        if ((live.has_value() && *live != fresh) || (!live.has_value() && fresh)) {
            live = fresh;
            changed.push_back(channel);
        }
        if (fresh) {
            // The relay's audioStarted may still be on its way (or its frame came too early to
            // be placed): fresh audio makes the DJ live all the same.
            entry.info.status = DJLinkStatus::live;
        } else if (entry.info.status == DJLinkStatus::live) {
            entry.info.status = DJLinkStatus::dropped;
        }
    }
    publish();
    return changed;
}

// A DJ counts as heard by its latest message or frame, so one that only streams is not stale.
// Heard at 2 s with a 10 s threshold, it is listed from 12 s on. A negative threshold is taken as
// 0, and a DJ heard after nowNs is skipped, which also avoids unsigned wrap.
std::vector<Uuid> HostDJSeats::staleDJs(std::uint64_t nowNs, std::chrono::nanoseconds threshold) const {
    RUN_ON(main_);
    const auto limit = static_cast<std::uint64_t>(std::max<std::chrono::nanoseconds::rep>(threshold.count(), 0));
    std::vector<Uuid> stale;
    for (const auto& entry : roster_) {
        const std::uint64_t heardNs = std::max(entry.lastHeardNs, lastAudioNsOf(entry));
        if (nowNs >= heardNs && nowNs - heardNs >= limit) stale.push_back(entry.info.id);
    }
    return stale;
}

std::optional<std::uint64_t> HostDJSeats::lastAudioNs(const Uuid& id) const {
    RUN_ON(main_);
    const auto* entry = entryFor(id);
    if (!entry) return std::nullopt;
    const auto ns = lastAudioNsOf(*entry);
    if (ns == 0) return std::nullopt;
    return ns;
}

}  // namespace velvane::dj
