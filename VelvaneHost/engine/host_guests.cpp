/*
 * Keeps the published guest list in step with the network's guest records and carries out mutes,
 * kicks and hard resyncs for the host and for seated DJs. Records pass through the roster, which
 * works out the change; the results then go to the shared counts and address book, the vote sweep
 * and the published state. Moderation reaches guests through the session's core, and a kick also
 * removes the entry from the published list at once. Reaction bubbles move from the intake to the
 * board, while timer ticks prune stale guests and broadcast crowd counts. State is edited on the
 * main queue.
 */
#include "engine/host_guests.h"

#include "dj/host/host_dj_seats.h"
#include "engine/channel_resync_cooldown.h"
#include "engine/control_rules.h"
#include "engine/crowd_queue_commands.h"
#include "engine/engine_core.h"
#include "engine/guest_address_book.h"
#include "engine/guest_roster.h"
#include "engine/host_crowd.h"
#include "engine/party_session.h"
#include "engine/reaction_board.h"
#include "extras/locale_collator.h"

#include <algorithm>
#include <map>

namespace velvane::engine {
namespace {

using M = protocol::VelvaneMessage;

std::optional<VelvaneChannel> channelOf(std::uint8_t raw) {
    // Raw values 0 to 2 are channels; 3 and above give no channel, which keeps the cast in range.
    if (raw > 2) return std::nullopt;
    return static_cast<VelvaneChannel>(raw);
}

// The pointer leads into the given vector and may dangle once that list is edited, so callers copy
// what they need later.
const GuestInfo* findGuest(const std::vector<GuestInfo>& guests, const protocol::Uuid& id) {
    auto it = std::find_if(guests.begin(), guests.end(), [&](const GuestInfo& g) { return g.id == id; });
    return it == guests.end() ? nullptr : &*it;
}

}  // namespace

HostGuests::HostGuests(EngineCore& core, Parts parts)
    : core_(core),
      main_(core.mainQueue()),
      session_(parts.session),
      roster_(parts.roster),
      resyncCooldown_(parts.resyncCooldown),
      reactionIntake_(std::move(parts.reactionIntake)),
      reactionBoard_(parts.reactionBoard),
      djSeats_(parts.djSeats),
      collator_(std::move(parts.collator)),
      crowdCommands_(parts.crowdCommands),
      crowd_(parts.crowd) {
    // Done in the constructor's body, when the members are set, so a hook or timer finds a
    // complete object. Both are handed this object itself, so it must stay at its address.
    session_.addHooks(*this);
    parts.timers.add(*this);
}

// --- The roster ---

void HostGuests::applyGuestRecords(const std::vector<network::HostGuestRecord>& records) {
    RUN_ON(main_);
    const auto& state = core_.state();
    // Records that arrive when the party is not live are dropped, so they cannot refill the list.
    if (state.party.partyPhase != HostPartyPhase::live) return;
    auto change = roster_.apply(records, state.guests.guests, state.party.peakListeners);
    std::map<VelvaneChannel, std::int64_t> listeners;
    for (const auto& guest : change.guests) {
        // Channels without guests get no entry: two guests on one channel and one in the lobby
        // give a single entry of 2.
        if (guest.channel) ++listeners[*guest.channel];
    }
    auto& shared = core_.shared();
    shared.setListenerCounts(std::move(listeners));
    // The book is immutable and shared, so the vote sweep can use the same one on its own queue
    // without copying it.
    auto book = std::make_shared<const GuestAddressBook>(records);
    shared.setGuestBook(book);
    crowdCommands_.postVoteSweep(std::move(book), crowd_.outlet());
    // The guests are moved out here, so the listener count above has to come first.
    core_.edit(StateGroup::guests, [&](HostPublishedState& s) { s.guests.guests = std::move(change.guests); });
    core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.peakListeners = change.peakListeners; });
    for (const auto& event : change.events) core_.logPartyEvent(event.kind, event.detail);
    session_.accountListening(core_.environment().wallClock.now());
}

// Tells the roster and takes the guest off the published list at once, without waiting for the
// next records. The caller still has to have the core kick the guest.
void HostGuests::noteGuestKicked(const protocol::Uuid& guest) {
    RUN_ON(main_);
    roster_.noteKicked(guest);
    core_.edit(StateGroup::guests, [&](HostPublishedState& s) {
        auto& guests = s.guests.guests;
        guests.erase(std::remove_if(guests.begin(), guests.end(), [&](const GuestInfo& g) { return g.id == guest; }),
                     guests.end());
    });
}

void HostGuests::handleGuestHardResync(const protocol::GuestHardResyncWire& record) {
    RUN_ON(main_);
    const auto reason = record.reasonCode();
    // Only 1, 2 and 3 are logged: 1 as manual, 2 and 3 as automatic. The host's own requests use 0
    // and 4 and are logged where they are sent.
    if (reason != 1 && reason != 2 && reason != 3) return;
    core_.logPartyEvent(reason == 1 ? "hard-resync-manual" : "hard-resync-auto", moderatedName(record.guestID));
}

// --- Lists and grades ---

std::vector<GuestInfo> HostGuests::on(VelvaneChannel channel) const {
    return guestsOn(core_.state().guests.guests, channel);
}

std::vector<GuestInfo> HostGuests::lobbyGuests() const {
    RUN_ON(main_);
    return engine::lobbyGuests(core_.state().guests.guests);
}

std::vector<GuestInfo> HostGuests::driftingGuests() const {
    return engine::driftingGuests(core_.state().guests.guests);
}

std::vector<GuestInfo> HostGuests::weakConnectionGuests() const {
    return engine::weakConnectionGuests(core_.state().guests.guests);
}

GuestSyncQuality HostGuests::overallSyncQuality() const {
    return engine::overallSyncQuality(core_.state().guests.guests);
}

bool HostGuests::hasOutdatedGuests() const {
    RUN_ON(main_);
    return engine::hasOutdatedGuests(core_.state().guests.guests);
}

extras::MiniGamePartySuperlatives HostGuests::partySuperlatives() const {
    RUN_ON(main_);
    std::vector<extras::MiniGameGuestSnapshot> snapshots;
    for (const auto& guest : core_.state().guests.guests) {
        // Guests without game stats are left out, not entered with zeros.
        if (guest.gameStats) snapshots.push_back({guest.id, guestDisplayName(guest.name, guest.id), *guest.gameStats});
    }
    return extras::MiniGamePartySuperlatives::build(snapshots, *collator_);
}

// Looks in the published list, then in the roster's remembered names, then settles for "Guest", so
// a guest no longer listed can often still be named.
std::string HostGuests::moderatedName(const protocol::Uuid& guest) const {
    RUN_ON(main_);
    if (const auto* entry = findGuest(core_.state().guests.guests, guest)) {
        return guestDisplayName(entry->name, entry->id);
    }
    const auto& names = roster_.guestNamesByID();
    auto it = names.find(guest);
    return it != names.end() ? it->second : "Guest";
}

// --- Moderation ---

void HostGuests::toggleGuestMute(const GuestInfo& guest, VelvaneChannel channel) {
    RUN_ON(main_);
    // Judged from the guest passed in, not from the list, so the toggle reverses what the caller
    // was looking at.
    const bool wasMuted = isMuted(guest, channel);
    session_.core()->setGuestMuted(guest.id, channel, !wasMuted);
    const auto bit = protocol::channelBit(channel);
    // The core has been told already; the list is edited only if the guest is still in it.
    if (findGuest(core_.state().guests.guests, guest.id)) {
        core_.edit(StateGroup::guests, [&](HostPublishedState& s) {
            for (auto& entry : s.guests.guests) {
                if (entry.id != guest.id) continue;
                // Only this channel's bit changes: with bit 2, muting turns mask 5 into 7 and
                // unmuting turns 7 back into 5.
                entry.mutedMask = wasMuted ? static_cast<std::uint8_t>(entry.mutedMask & ~bit)
                                           : static_cast<std::uint8_t>(entry.mutedMask | bit);
            }
        });
    }
    core_.logPartyEvent(wasMuted ? "guest-unmute" : "guest-mute",
                        guestDisplayName(guest.name, guest.id) + " " + channelWordText(channel));
}

// Pass a guest held by the caller, not a reference into the published list: the entry is erased
// before the id and name are read again.
void HostGuests::kickGuest(const GuestInfo& guest) {
    RUN_ON(main_);
    noteGuestKicked(guest.id);
    session_.core()->kickGuest(guest.id);
    core_.logPartyEvent("guest-kick", guestDisplayName(guest.name, guest.id));
}

void HostGuests::resyncGuest(const GuestInfo& guest, VelvaneChannel channel) {
    RUN_ON(main_);
    session_.core()->hardResyncGuest(guest.id, 0, channel);
    core_.logPartyEvent("hard-resync-host", guestDisplayName(guest.name, guest.id) + " " + channelWordText(channel));
}

bool HostGuests::resyncEveryone(VelvaneChannel channel) {
    RUN_ON(main_);
    // Nothing is sent or logged while the channel is paused. The pause is claimed before the
    // listeners are gathered, so a channel with none still logs "(0)".
    if (!resyncCooldown_.tryStart(channel)) return false;
    const auto listeners = on(channel);
    auto core = session_.core();
    for (const auto& guest : listeners) core->hardResyncGuest(guest.id, 4, channel);
    core_.logPartyEvent("hard-resync-host",
                        "everyone " + channelWordText(channel) + " (" + std::to_string(listeners.size()) + ")");
    return true;
}

std::optional<platform::HostNanos> HostGuests::resyncEveryonePausedUntil(VelvaneChannel channel) const {
    RUN_ON(main_);
    return resyncCooldown_.pausedUntil(channel);
}

void HostGuests::partyStarting() {
    RUN_ON(main_);
    // Clears what an earlier party left behind, so old reactions and resync pauses do not carry
    // over.
    reactionIntake_->postReset();
    resyncCooldown_.reset();
}

void HostGuests::handleDJGuestModeration(const protocol::Uuid& dj, const protocol::VelvaneMessage& message) {
    RUN_ON(main_);
    // The core checked the DJ's seat on its queue; the seat may have changed since, so the
    // seats' roster decides here, and a guest the roster shows elsewhere is not the DJ's.
    const auto info = djSeats_.find(dj);
    const auto seat = info ? info->channel : std::nullopt;
    const auto& roster = core_.state().guests.guests;
    const auto refused = [&](const std::string& why) {
        core_.dayLog("dj moderation refused dj=" + dj.upperText() + " reason=" + why);
    };
    if (!seat) return refused("no-seat");
    const auto onSeat = [&](const protocol::Uuid& guest) {
        const auto* entry = findGuest(roster, guest);
        // A guest missing from the list passes, so mutes and kicks can still reach it. A guest in
        // the lobby has no channel, which differs from the seat, and is refused.
        return !entry || entry->channel == seat;
    };

    if (const auto* mute = message.as<M::GuestMute>()) {
        const auto& record = mute->record;
        const auto channel = channelOf(record.channel);
        if (!channel) return;
        if (*channel != *seat || !onSeat(record.guestID)) return refused("other-channel");
        // The message carries the wanted state, not a toggle, so the same mute sent twice stays a
        // mute.
        const bool muted = record.muted != 0;
        const auto name = moderatedName(record.guestID);
        session_.core()->setGuestMuted(record.guestID, *channel, muted);
        core_.logPartyEvent(muted ? "guest-mute" : "guest-unmute", name + " " + channelWordText(*channel));
        return;
    }
    if (const auto* kick = message.as<M::GuestKick>()) {
        const auto id = kick->record.guestID;
        if (!onSeat(id)) return refused("other-channel");
        if (const auto* entry = findGuest(roster, id)) {
            // The name is copied before noteGuestKicked erases the entry it comes from.
            const auto name = guestDisplayName(entry->name, entry->id);
            noteGuestKicked(id);
            core_.logPartyEvent("guest-kick", name);
        }
        // Also sent for a guest the list does not show; that kick is simply not logged.
        session_.core()->kickGuest(id);
        return;
    }
    if (const auto* resync = message.as<M::GuestHardResync>()) {
        const auto& record = resync->record;
        const auto channel = channelOf(record.channel);
        // A raw channel above 2 is not refused for a single guest: the seat's own channel is used
        // instead.
        if (channel && *channel != *seat) return refused("other-channel");
        // Reason 4 means everyone on the channel and goes through the same pause as the host's
        // button, so host and DJ cannot each trigger one in quick succession.
        if (channel && record.reason == 4) {
            (void)resyncEveryone(*channel);
            return;
        }
        const auto* entry = findGuest(roster, record.guestID);
        // Stricter than onSeat: a single resync needs a listed guest on this seat, because
        // resyncGuest takes the whole entry.
        if (!entry) return;
        if (entry->channel != seat) return refused("other-channel");
        const GuestInfo target = *entry;
        resyncGuest(target, *seat);
    }
}

// --- Reactions ---

protocol::VelvaneCrowdSnapshot HostGuests::crowdCounts() const {
    // Counts from the core's own guest snapshot, not the published list, and gives an empty result
    // when there is no core.
    auto core = core_.shared().core();
    return core ? crowdCountsOf(*core->guestsSnapshot()) : protocol::VelvaneCrowdSnapshot{};
}

void HostGuests::addReactionBubble(const std::string& emoji, VelvaneChannel channel) {
    reactionBoard_.addBubble(emoji, channel);
}

void HostGuests::drainReactionBubbles() {
    RUN_ON(main_);
    // Taken even if reactions turn out to be off, so stale bubbles do not wait for the next drain.
    auto bubbles = reactionIntake_->takeBubbles();
    // Taken before the party ended: the end cleared the board, and it stays clear.
    if (!core_.shared().reactionsEnabled.load()) return;
    reactionBoard_.addBubbles(bubbles);
}

void HostGuests::publishReactionSummary() { reactionBoard_.requestSummary(); }
void HostGuests::pruneReactionBubbles() { reactionBoard_.pruneBubbles(); }
std::uint64_t HostGuests::reactionBubbleSerial() const { return reactionBoard_.serial(); }
std::uint64_t HostGuests::reactionSummaryPublications() const { return reactionBoard_.summaryPublications(); }

// --- The timers ---

void HostGuests::pruneTick() {
    RUN_ON(main_);
    session_.core()->pruneStaleGuests();
}

void HostGuests::crowdTick() {
    RUN_ON(main_);
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    session_.core()->broadcast(protocol::VelvaneMessage::CrowdSnapshot{crowdCounts()}, 1);
    // The summary runs as a separate main-queue task after the broadcast. The task captures this,
    // so it first checks the core's lifetime token and does nothing once that has expired.
    main_.post([lifetime = core_.lifetime(), this] {
        if (auto alive = lifetime.lock()) publishReactionSummary();
    });
}

}  // namespace velvane::engine
