/*
 * Keeps one roster entry per DJ id and, apart from it, one pacing record per channel; the two are
 * linked only by the channel stored in the entry. hello adds the entry, approve or reassign gives
 * it a channel, and from then on relay turns the DJ's frames into numbered, timed host frames.
 * relay stamps the audio time and raises the channel's live flag; refreshLiveness later compares
 * that stamp with the host time and lowers the flag. Code that moves a DJ must therefore update
 * the pacing of both channels under the same lock hold.
 */
#include "dj/host/host_dj_hub.h"

#include <algorithm>

#include "protocol/text_rules.h"

namespace velvane::dj {

using platform::fail;

// Only references to the clocks are kept, so both must outlive the hub.
HostDJHub::HostDJHub(const platform::HostClock& hostClock, const platform::WallClock& wallClock)
    : hostClock_(hostClock), wallClock_(wallClock) {
    // Room for eight entries, not a limit: a ninth hello makes the vector grow and moves the
    // entries.
    roster_.reserve(8);
}

// The pointer leads into roster_, so it is good only until the next push_back or erase and must
// not outlive the caller's lock.
HostDJHub::Entry* HostDJHub::entryFor(const Uuid& id) {
    for (auto& entry : roster_) {
        if (entry.info.id == id) return &entry;
    }
    return nullptr;
}

const HostDJHub::Entry* HostDJHub::entryFor(const Uuid& id) const {
    for (const auto& entry : roster_) {
        if (entry.info.id == id) return &entry;
    }
    return nullptr;
}

// An entry without a channel never equals the argument, so unassigned DJs are passed over.
HostDJHub::Entry* HostDJHub::entryOnChannel(VelvaneChannel channel) {
    for (auto& entry : roster_) {
        if (entry.info.channel == channel) return &entry;
    }
    return nullptr;
}

const HostDJHub::Entry* HostDJHub::entryOnChannel(VelvaneChannel channel) const {
    for (const auto& entry : roster_) {
        if (entry.info.channel == channel) return &entry;
    }
    return nullptr;
}

// live becomes false, not absent, but refreshLiveness treats the two alike: neither is reported
// until fresh audio turns up.
void HostDJHub::resetPacing(VelvaneChannel channel) {
    auto& state = pacing(channel);
    state.live = false;
    state.timeline.reset();
}

// Both fields go together: with the old sequence left in place, a DJ that restarts its numbering
// low could have its new frames taken for stale ones.
void HostDJHub::forgetAudio(Entry& entry) {
    entry.lastAudioNs = 0;
    entry.lastDJSequence.reset();
}

// lastAudioNs is left alone on purpose of the split: control traffic keeps a DJ out of staleDJs
// without making its channel look live.
void HostDJHub::markHeard(Entry& entry) {
    entry.info.lastHeard = wallClock_.now();
    entry.lastHeardNs = hostClock_.nowNs();
}

// Looks at no clock: it tells that audio was relayed since the approval, not that it is still
// fresh. refreshLiveness settles that at its next pass.
bool HostDJHub::isAudioActive(const Entry& entry) noexcept {
    return !entry.info.sendPaused && entry.lastAudioNs != 0 &&
           (entry.info.status == DJLinkStatus::waiting || entry.info.status == DJLinkStatus::live);
}

void HostDJHub::reset() {
    platform::MutexLock lock(mutex_);
    roster_.clear();
    channels_ = {};
}

// A repeated hello leaves channel, status and audio state as they are, so a seated DJ keeps its
// seat.
bool HostDJHub::hello(const Uuid& id, std::string name) {
    platform::MutexLock lock(mutex_);
    if (auto* entry = entryFor(id)) {
        entry->info.name = std::move(name);
        markHeard(*entry);
        return false;
    }
    Entry entry;
    entry.info.id = id;
    entry.info.name = std::move(name);
    markHeard(entry);
    roster_.push_back(std::move(entry));
    return true;
}

std::vector<RemoteDJInfo> HostDJHub::roster() const {
    platform::MutexLock lock(mutex_);
    std::vector<RemoteDJInfo> out;
    out.reserve(roster_.size());
    for (const auto& entry : roster_) out.push_back(entry.info);
    return out;
}

std::optional<RemoteDJInfo> HostDJHub::find(const Uuid& id) const {
    platform::MutexLock lock(mutex_);
    if (const auto* entry = entryFor(id)) return entry->info;
    return std::nullopt;
}

std::optional<RemoteDJInfo> HostDJHub::djOnChannel(std::optional<VelvaneChannel> channel) const {
    if (!channel) return std::nullopt;
    platform::MutexLock lock(mutex_);
    if (const auto* entry = entryOnChannel(*channel)) return entry->info;
    return std::nullopt;
}

protocol::ChannelMask HostDJHub::occupiedChannels() const {
    platform::MutexLock lock(mutex_);
    protocol::ChannelMask mask = 0;
    for (const auto& entry : roster_) {
        if (entry.info.channel) mask |= protocol::channelBit(*entry.info.channel);
    }
    return mask;
}

std::vector<RemoteDJInfo> HostDJHub::assignedDJs() const {
    std::vector<RemoteDJInfo> out;
    {
        platform::MutexLock lock(mutex_);
        for (const auto& entry : roster_) {
            if (entry.info.channel) out.push_back(entry.info);
        }
    }
    // Sorting works on the copies after the lock is released, so it does not hold up relay on the
    // audio queue.
    sortRemoteDJsByName(out);
    return out;
}

platform::Result<VelvaneChannel, DJDecisionReason> HostDJHub::approve(const Uuid& id,
                                                                     std::optional<VelvaneChannel> preferred) {
    platform::MutexLock lock(mutex_);
    auto* entry = entryFor(id);
    if (!entry) return fail(DJDecisionReason::hostDenied);
    // The DJ's own channel is left out of the mask. With A on red and B on green, approving B for
    // green sees only red as occupied, so B can keep green.
    protocol::ChannelMask occupied = 0;
    for (const auto& other : roster_) {
        if (other.info.id != id && other.info.channel) occupied |= protocol::channelBit(*other.info.channel);
    }
    const auto chosen = pickFreeChannel(occupied, preferred);
    // Both failures return before the first write, so a refused DJ keeps its state.
    if (!chosen) return fail(DJDecisionReason::noFreeChannel);
    // Must run before the channel is overwritten, or the old one could no longer be reset. An
    // unchanged channel is reset once, below.
    if (entry->info.channel && *entry->info.channel != *chosen) resetPacing(*entry->info.channel);
    entry->info.channel = chosen;
    entry->info.status = DJLinkStatus::waiting;
    entry->info.requestedChannel.reset();
    entry->info.sendPaused = false;
    markHeard(*entry);
    resetPacing(*chosen);
    forgetAudio(*entry);
    return *chosen;
}

platform::Result<DJReassignOutcome, DJDecisionReason> HostDJHub::reassign(const Uuid& id, VelvaneChannel target) {
    platform::MutexLock lock(mutex_);
    auto* mover = entryFor(id);
    if (!mover) return fail(DJDecisionReason::hostDenied);
    // Already there: nothing is reset, so the channel's numbering and grid run on.
    if (mover->info.channel == target) return DJReassignOutcome::moved(target);

    Entry* occupant = entryOnChannel(target);
    if (!occupant) {
        // A DJ without a channel is seated here as in an approval, with its earlier audio
        // forgotten.
        if (!mover->info.channel) {
            mover->info.channel = target;
            mover->info.status = DJLinkStatus::waiting;
            mover->info.requestedChannel.reset();
            mover->info.sendPaused = false;
            markHeard(*mover);
            resetPacing(target);
            forgetAudio(*mover);
            return DJReassignOutcome::moved(target);
        }
        resetPacing(*mover->info.channel);
        // Read before a pending status turns into waiting, since that change alone could make the
        // DJ count as active.
        const bool active = isAudioActive(*mover);
        mover->info.channel = target;
        mover->info.requestedChannel.reset();
        if (mover->info.status == DJLinkStatus::pending) mover->info.status = DJLinkStatus::waiting;
        markHeard(*mover);
        auto& state = pacing(target);
        // The target's grid starts afresh, but the DJ's own last sequence is kept, so late
        // duplicates from before the move are still dropped.
        state.timeline.reset();
        state.live = active;
        return DJReassignOutcome::moved(target);
    }

    // A swap needs a channel to hand back; without one the occupant would lose its seat.
    if (!mover->info.channel) return fail(DJDecisionReason::noFreeChannel);
    const VelvaneChannel from = *mover->info.channel;
    mover->info.channel = target;
    occupant->info.channel = from;
    for (Entry* entry : {mover, occupant}) {
        entry->info.requestedChannel.reset();
        markHeard(*entry);
    }
    // The live flag belongs to the channel but depends on its DJ, so it is worked out again. If
    // the mover goes from red to blue, blue now follows the mover and red the former occupant of
    // blue.
    pacing(target).live = isAudioActive(*mover);
    pacing(from).live = isAudioActive(*occupant);
    return DJReassignOutcome::swapped(from, target, occupant->info.id);
}

// The index must be in range. The erase shifts later entries, so the callers return at once
// instead of going on with their loops.
std::optional<RemovedDJ> HostDJHub::removeAt(std::size_t index) {
    RemovedDJ removed{std::move(roster_[index].info), std::nullopt};
    // Read from the moved-to info, because the roster entry has already been moved from.
    removed.channel = removed.info.channel;
    if (removed.channel) resetPacing(*removed.channel);
    roster_.erase(roster_.begin() + static_cast<std::ptrdiff_t>(index));
    return removed;
}

std::optional<RemovedDJ> HostDJHub::removeDJ(const Uuid& id) {
    platform::MutexLock lock(mutex_);
    for (std::size_t i = 0; i < roster_.size(); ++i) {
        if (roster_[i].info.id == id) return removeAt(i);
    }
    return std::nullopt;
}

std::optional<RemoteDJInfo> HostDJHub::removeDJOnChannel(VelvaneChannel channel) {
    platform::MutexLock lock(mutex_);
    for (std::size_t i = 0; i < roster_.size(); ++i) {
        if (roster_[i].info.channel == channel) return removeAt(i)->info;
    }
    return std::nullopt;
}

void HostDJHub::touch(const Uuid& id) {
    platform::MutexLock lock(mutex_);
    if (auto* entry = entryFor(id)) markHeard(*entry);
}

std::optional<VelvaneChannel> HostDJHub::setSendPaused(const Uuid& id, bool paused) {
    platform::MutexLock lock(mutex_);
    auto* entry = entryFor(id);
    if (!entry) return std::nullopt;
    entry->info.sendPaused = paused;
    // A pause takes effect at once. Resuming raises nothing here: the next relayed frame, or a
    // refresh that still finds fresh audio, does that.
    if (entry->info.channel && paused) pacing(*entry->info.channel).live = false;
    return entry->info.channel;
}

// The text is cleaned before the lock is taken. Blanks replace line feeds and tabs first, so
// "\tSong\n" is trimmed to "Song".
std::optional<std::pair<VelvaneChannel, std::string>> HostDJHub::setNowPlaying(const Uuid& id, std::string_view text) {
    std::string cleaned(text);
    std::replace_if(cleaned.begin(), cleaned.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    cleaned = protocol::utf8Truncated(protocol::trimmedWhitespaceAndNewlines(cleaned), kNowPlayingByteLimit);

    platform::MutexLock lock(mutex_);
    auto* entry = entryFor(id);
    if (!entry || !entry->info.channel) return std::nullopt;
    // Stored as a copy first, because the return moves the string out.
    entry->info.nowPlaying = cleaned;
    return std::make_pair(*entry->info.channel, std::move(cleaned));
}

std::optional<RemoteDJInfo> HostDJHub::requestChannel(const Uuid& id, VelvaneChannel channel) {
    platform::MutexLock lock(mutex_);
    auto* entry = entryFor(id);
    if (!entry || !entry->info.channel) return std::nullopt;
    // Asking for the channel already held withdraws an earlier request. Otherwise the wish is only
    // recorded, and the DJ stays where it is.
    if (*entry->info.channel == channel) {
        entry->info.requestedChannel.reset();
    } else {
        entry->info.requestedChannel = channel;
    }
    return entry->info;
}

std::optional<VelvaneChannel> HostDJHub::setAcceptingRequests(const Uuid& id, bool accepting) {
    platform::MutexLock lock(mutex_);
    auto* entry = entryFor(id);
    if (!entry) return std::nullopt;
    entry->info.acceptingRequests = accepting;
    return entry->info.channel;
}

void HostDJHub::clearRequestedChannel(const Uuid& id) {
    platform::MutexLock lock(mutex_);
    if (auto* entry = entryFor(id)) entry->info.requestedChannel.reset();
}

// Gives the flag as last stored, without checking the age of the audio.
bool HostDJHub::isLive(VelvaneChannel channel) const {
    platform::MutexLock lock(mutex_);
    return pacing(channel).live.value_or(false);
}

bool HostDJHub::isChannelPaused(VelvaneChannel channel) const {
    platform::MutexLock lock(mutex_);
    const auto* entry = entryOnChannel(channel);
    return entry && entry->info.sendPaused;
}

std::vector<VelvaneChannel> HostDJHub::refreshLiveness(std::uint64_t nowNs) {
    platform::MutexLock lock(mutex_);
    std::vector<VelvaneChannel> changed;
    for (auto& entry : roster_) {
        if (!entry.info.channel) continue;
        const VelvaneChannel channel = *entry.info.channel;
        auto& live = pacing(channel).live;
        // The first comparison keeps the unsigned subtraction from wrapping when relay stamped a
        // frame after nowNs was read. With audio at 1,000,000,000, a nowNs of 1,399,999,999 is
        // fresh and 1,400,000,000 is not.
        const bool fresh = entry.lastAudioNs != 0 &&
                           (entry.lastAudioNs >= nowNs || nowNs - entry.lastAudioNs < kFreshAudioNs);
        if (entry.info.sendPaused) {
            if (live.value_or(false)) {
                live = false;
                changed.push_back(channel);
            }
            // Skips the status change below, so a paused DJ is not marked dropped for its silence.
            continue;
        }
        // An absent flag with no fresh audio stays absent and is not reported as a change.
        if ((live.has_value() && *live != fresh) || (!live.has_value() && fresh)) {
            live = fresh;
            changed.push_back(channel);
        }
        if (!fresh && entry.info.status == DJLinkStatus::live) entry.info.status = DJLinkStatus::dropped;
    }
    return changed;
}

std::vector<Uuid> HostDJHub::staleDJs(std::uint64_t nowNs, std::chrono::nanoseconds threshold) const {
    // A negative threshold becomes 0; cast directly, it would turn into a huge limit that hardly
    // any DJ could reach.
    const auto limit = static_cast<std::uint64_t>(std::max<std::chrono::nanoseconds::rep>(threshold.count(), 0));
    platform::MutexLock lock(mutex_);
    std::vector<Uuid> stale;
    for (const auto& entry : roster_) {
        // A DJ heard after nowNs was read is not stale, and the check also keeps the subtraction
        // from wrapping.
        if (nowNs >= entry.lastHeardNs && nowNs - entry.lastHeardNs >= limit) stale.push_back(entry.info.id);
    }
    return stale;
}

std::optional<DJRelayFrame> HostDJHub::relay(const Uuid& id, protocol::VelvaneAudioFrame&& frame,
                                             std::uint64_t nowNs, double delayMs) {
    const std::uint64_t delayNs = clampedRelayDelayNs(delayMs);
    const platform::WallTime wallNow = wallClock_.now();
    platform::MutexLock lock(mutex_);
    auto* entry = entryFor(id);
    if (!entry || !entry->info.channel || entry->info.sendPaused) return std::nullopt;
    // Tested before any stamp is written, so duplicates alone cannot keep a DJ heard or its
    // channel live.
    if (isStaleRelayFrame(entry->lastDJSequence, frame.sequence)) {
        ++staleFrames_;
        return std::nullopt;
    }
    const VelvaneChannel channel = *entry->info.channel;
    entry->info.lastHeard = wallNow;
    entry->lastHeardNs = nowNs;
    entry->info.status = DJLinkStatus::live;
    entry->lastAudioNs = nowNs;

    auto& state = pacing(channel);
    state.live = true;
    // Must be taken before the next line overwrites the previous number it is measured from.
    const auto step = relaySequenceStep(entry->lastDJSequence, frame.sequence);
    // Stored even if the timeline then refuses the frame, so a second copy of an early frame
    // counts as stale.
    entry->lastDJSequence = frame.sequence;
    const auto placed = state.timeline.place(step, nowNs, delayNs);
    if (!placed) {
        ++earlyFrames_;
        return std::nullopt;
    }
    // The payload is moved only here; on each earlier return the caller's frame still holds it.
    // The frame leaves with the timeline's sequence, not the DJ's own.
    return DJRelayFrame{channel, placed->sequence, placed->presentationNs, std::move(frame.pcm), frame.codec};
}

std::uint32_t HostDJHub::hostSequence(VelvaneChannel channel) const {
    platform::MutexLock lock(mutex_);
    return pacing(channel).timeline.hostSequence();
}

std::optional<std::uint64_t> HostDJHub::paceOriginNs(VelvaneChannel channel) const {
    platform::MutexLock lock(mutex_);
    return pacing(channel).timeline.originNs();
}

HostDJHub::DroppedFrames HostDJHub::droppedFrames() const {
    platform::MutexLock lock(mutex_);
    // Both counters are read under one lock hold, so they belong to the same moment.
    return {staleFrames_, earlyFrames_};
}

std::optional<std::uint64_t> HostDJHub::lastAudioNs(const Uuid& id) const {
    platform::MutexLock lock(mutex_);
    const auto* entry = entryFor(id);
    // Zero stands for no audio since the approval and is answered as none, not as a time.
    if (!entry || entry->lastAudioNs == 0) return std::nullopt;
    return entry->lastAudioNs;
}

}  // namespace velvane::dj
