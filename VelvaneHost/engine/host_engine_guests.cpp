/*
 * Answers questions about the guests, carries out mute, kick and resync for the host and for
 * seated DJs, and moves reactions from the intake to the board. Moderation goes through the party
 * session's core, and the party log records what was done. A DJ's request is first checked against
 * the seat list and the published guest list, then shares the host's resync methods where it can.
 * Reactions arrive at the intake, which calls back into the engine through weak references, and
 * the board is then updated from what the intake collected.
 */
#include "engine/host_engine.h"

#include "engine/party_session.h"
#include "extras/locale_collator.h"

#include <algorithm>

namespace velvane::engine {
namespace {

using M = protocol::VelvaneMessage;

// Turns a wire byte into a channel before anything is cast or indexed with it: 0, 1 and 2 pass,
// while 3 or 255 gives nullopt.
std::optional<VelvaneChannel> channelOf(std::uint8_t raw) {
    if (raw > 2) return std::nullopt;
    return static_cast<VelvaneChannel>(raw);
}


// The pointer refers into the given vector, so it lasts only until that vector changes. Callers
// copy what they need before an edit or a longer call.
const GuestInfo* findGuest(const std::vector<GuestInfo>& guests, const protocol::Uuid& id) {
    auto it = std::find_if(guests.begin(), guests.end(), [&](const GuestInfo& g) { return g.id == id; });
    return it == guests.end() ? nullptr : &*it;
}

}  // namespace

// --- Live channels and the party log ---

void HostEngine::reannounceChannelsLive() {
    RUN_ON(main_);
    // Before the party is live the call does nothing, so the live mask has to be announced again
    // once that phase is reached.
    if (state().party.partyPhase != HostPartyPhase::live) return;
    session_->core()->setChannelsLive(shared_->audio.liveMask());
}

std::string HostEngine::partyLogExportText() const {
    RUN_ON(main_);
    const auto& party = state().party;
    // The advertised name wins, and the party name is used when nothing has been advertised.
    const auto& name = party.advertisedName.empty() ? party.partyName : party.advertisedName;
    return extras::partyLogExportText(name, party.partyStartedAt, state().logs.partyEvents, env_.wallClock.now());
}

// --- Lists and grades ---

std::vector<GuestInfo> HostEngine::guests(VelvaneChannel on) const { return guestsOn(state().guests.guests, on); }

std::vector<GuestInfo> HostEngine::driftingGuests() const { return engine::driftingGuests(state().guests.guests); }

std::vector<GuestInfo> HostEngine::weakConnectionGuests() const {
    return engine::weakConnectionGuests(state().guests.guests);
}

GuestSyncQuality HostEngine::overallSyncQuality() const { return engine::overallSyncQuality(state().guests.guests); }

extras::MiniGamePartySuperlatives HostEngine::partySuperlatives() const {
    RUN_ON(main_);
    std::vector<extras::MiniGameGuestSnapshot> snapshots;
    for (const auto& guest : state().guests.guests) {
        // Guests without game stats are left out altogether rather than counted as zero scores.
        if (guest.gameStats) snapshots.push_back({guest.id, guestDisplayName(guest.name, guest.id), *guest.gameStats});
    }
    return extras::MiniGamePartySuperlatives::build(snapshots, *libraryCollator_);
}

// --- The host's moderation ---

std::string HostEngine::moderatedName(const protocol::Uuid& guest) const {
    RUN_ON(main_);
    // The current guest list is tried first, then the roster's remembered names, so a guest
    // missing from the list can still be named. An id unknown to both becomes "Guest".
    if (const auto* entry = findGuest(state().guests.guests, guest)) return guestDisplayName(entry->name, entry->id);
    const auto& names = roster_.guestNamesByID();
    auto it = names.find(guest);
    return it != names.end() ? it->second : "Guest";
}

void HostEngine::toggleGuestMute(const GuestInfo& guest, VelvaneChannel channel) {
    RUN_ON(main_);
    // Read once before anything changes, because the core call, the mask edit and the log word
    // must all describe the same toggle.
    const bool wasMuted = isMuted(guest, channel);
    session_->core()->setGuestMuted(guest.id, channel, !wasMuted);
    // Each channel owns one bit. For raw channel 1 the bit is 2, so muting turns a mask of 1 into
    // 3 and unmuting turns 3 back into 1.
    const auto bit = static_cast<std::uint8_t>(1u << protocol::rawValue(channel));
    // The published mask is updated here at once. A guest no longer in the list needs no edit,
    // though the core call and the log entry still happen.
    if (findGuest(state().guests.guests, guest.id)) {
        edit(StateGroup::guests, [&](HostPublishedState& s) {
            for (auto& entry : s.guests.guests) {
                if (entry.id != guest.id) continue;
                entry.mutedMask = wasMuted ? static_cast<std::uint8_t>(entry.mutedMask & ~bit)
                                           : static_cast<std::uint8_t>(entry.mutedMask | bit);
            }
        });
    }
    logPartyEvent(wasMuted ? "guest-unmute" : "guest-mute", guestDisplayName(guest.name, guest.id) + " " + channelWordText(channel));
}

void HostEngine::kickGuest(const GuestInfo& guest) {
    RUN_ON(main_);
    // The kick is noted before the core acts on it, and handleDJGuestModeration keeps the same
    // order.
    noteGuestKicked(guest.id);
    session_->core()->kickGuest(guest.id);
    logPartyEvent("guest-kick", guestDisplayName(guest.name, guest.id));
}

void HostEngine::resyncGuest(const GuestInfo& guest, VelvaneChannel channel) {
    RUN_ON(main_);
    session_->core()->hardResyncGuest(guest.id, 0, channel);
    logPartyEvent("hard-resync-host", guestDisplayName(guest.name, guest.id) + " " + channelWordText(channel));
}

bool HostEngine::resyncEveryone(VelvaneChannel channel, platform::WallTime now) {
    RUN_ON(main_);
    // The cooldown is started before any guest is contacted, so a refusal sends nothing and writes
    // no log entry. An accepted call uses up the cooldown even when the channel has no listeners.
    if (!resyncCooldown_->tryStart(channel, now, state().party.partyStartedAt)) return false;
    // A copy of the channel's guests is taken first, so the loop and the logged count agree. With
    // twelve listeners the entry ends in "(12)".
    const auto listeners = guests(channel);
    auto core = session_->core();
    for (const auto& guest : listeners) core->hardResyncGuest(guest.id, 4, channel);
    logPartyEvent("hard-resync-host", "everyone " + channelWordText(channel) + " (" + std::to_string(listeners.size()) + ")");
    return true;
}

std::optional<platform::WallTime> HostEngine::lastChannelResyncAt(VelvaneChannel channel) {
    RUN_ON(main_);
    return resyncCooldown_->lastAt(channel, state().party.partyStartedAt);
}

// --- Moderation from DJs ---

void HostEngine::handleDJGuestModeration(const protocol::Uuid& dj, const protocol::VelvaneMessage& message) {
    RUN_ON(main_);
    // The core checked the DJ's seat on its queue; the seat may have changed since, so the
    // seats' roster decides here, and a guest the roster shows elsewhere is not the DJ's.
    const auto info = djSeats().find(dj);
    const auto seat = info ? info->channel : std::nullopt;
    const auto& roster = state().guests.guests;
    // Refusals go to the day log rather than the party log, with the DJ's id and a short reason.
    const auto refused = [&](const std::string& why) {
        dayLog("dj moderation refused dj=" + dj.upperText() + " reason=" + why);
    };
    if (!seat) return refused("no-seat");
    const auto onSeat = [&](const protocol::Uuid& guest) {
        const auto* entry = findGuest(roster, guest);
        // A guest the list does not know passes, since nothing shows them on another channel. A
        // listed guest must be on the DJ's seat, so one with no channel is refused.
        return !entry || entry->channel == seat;
    };

    if (const auto* mute = message.as<M::GuestMute>()) {
        const auto& record = mute->record;
        const auto channel = channelOf(record.channel);
        // A channel byte above 2 ends a mute request without a refusal entry, since there is no
        // channel to compare with the seat.
        if (!channel) return;
        if (*channel != *seat || !onSeat(record.guestID)) return refused("other-channel");
        const bool muted = record.muted != 0;
        const auto name = moderatedName(record.guestID);
        session_->core()->setGuestMuted(record.guestID, *channel, muted);
        logPartyEvent(muted ? "guest-mute" : "guest-unmute", name + " " + channelWordText(*channel));
        return;
    }
    if (const auto* kick = message.as<M::GuestKick>()) {
        const auto id = kick->record.guestID;
        if (!onSeat(id)) return refused("other-channel");
        // An unknown guest is not noted or logged as kicked, but the core is still asked to kick
        // the id below. The name is taken before the kick, while the entry is at hand.
        if (const auto* entry = findGuest(roster, id)) {
            const auto name = guestDisplayName(entry->name, entry->id);
            noteGuestKicked(id);
            logPartyEvent("guest-kick", name);
        }
        session_->core()->kickGuest(id);
        return;
    }
    if (const auto* resync = message.as<M::GuestHardResync>()) {
        const auto& record = resync->record;
        const auto channel = channelOf(record.channel);
        if (channel && *channel != *seat) return refused("other-channel");
        // Reason 4 with a valid channel means the whole channel, and the guest id in the record is
        // ignored. The result is dropped, so a DJ who asks during the cooldown gets no reply from
        // here.
        if (channel && record.reason == 4) {
            (void)resyncEveryone(*channel, env_.wallClock.now());
            return;
        }
        // A single resync needs a listed guest, unlike mute and kick. An out-of-range channel byte
        // also arrives here, and the DJ's own seat is then the channel used.
        const auto* entry = findGuest(roster, record.guestID);
        if (!entry) return;
        if (entry->channel != seat) return refused("other-channel");
        const GuestInfo target = *entry;
        resyncGuest(target, *seat);
    }
}

// --- Reactions ---

void HostEngine::receiveReaction(const protocol::Uuid& guest, const std::string& emoji, std::uint8_t channel) {
    // The callback holds the engine weakly, so a drain that comes due after the engine is
    // destroyed does nothing.
    reactionIntake_->receive(guest, emoji, channel, [weak = weak_from_this()] {
        if (auto engine = weak.lock()) engine->drainReactionBubbles();
    });
}

void HostEngine::flushReactions() {
    reactionIntake_->flush([weak = weak_from_this()] {
        if (auto engine = weak.lock()) engine->publishReactionSummary();
    });
}

protocol::VelvaneCrowdSnapshot HostEngine::crowdCounts() const {
    auto core = shared_->core();
    // With no core the counts are a default snapshot, so callers need no separate check for a
    // missing party.
    return core ? crowdCountsOf(*core->guestsSnapshot()) : protocol::VelvaneCrowdSnapshot{};
}

void HostEngine::drainReactionBubbles() {
    RUN_ON(main_);
    // The bubbles are taken before the enabled check, so those left over from an ended party are
    // removed from the intake and dropped instead of turning up later.
    auto bubbles = reactionIntake_->takeBubbles();
    // Taken before the party ended: the end cleared the board, and it stays clear.
    if (!shared_->reactionsEnabled.load()) return;
    reactionBoard_->addBubbles(bubbles);
}

void HostEngine::addReactionBubble(const std::string& emoji, VelvaneChannel channel) {
    reactionBoard_->addBubble(emoji, channel);
}

void HostEngine::publishReactionSummary() { reactionBoard_->requestSummary(); }
void HostEngine::pruneReactionBubbles() { reactionBoard_->pruneBubbles(); }
std::uint64_t HostEngine::reactionBubbleSerial() const { return reactionBoard_->serial(); }
std::uint64_t HostEngine::reactionSummaryPublications() const { return reactionBoard_->summaryPublications(); }

void HostEngine::resetReactions() {
    RUN_ON(main_);
    reactionIntake_->postReset();
}

std::shared_ptr<const ReactionTotals> HostEngine::reactionTotals() const { return reactionIntake_->totals(); }

}  // namespace velvane::engine
