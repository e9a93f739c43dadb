#pragma once
// HostGuests: the guests as the window shows them and what the host user does to them: the
// roster from the core's guest records, the lists and grades, mute, kick and hard resync (the
// host's own, and a seated DJ's on its channel), the party superlatives, and the reactions
// (the bubbles and the paced summary). The roster's order and its party-log events are
// GuestRoster's (guest_roster.h); the reactions are counted by ReactionIntake on its own queue.
//
// Owning queue: main, unless a method says otherwise. It answers in private the network's
// events about guests (their records, resync reports, DJs' moderation, reaction bubbles), the
// party's turns (reactions and the resync pauses start afresh) and the timers (stale guests,
// the crowd's listener counts, the reaction summary).

#include "engine/engine_timers.h"
#include "engine/guest_grades.h"
#include "engine/guest_info.h"
#include "engine/network_wiring.h"
#include "engine/party_session.h"
#include "engine/reaction_intake.h"
#include "engine/support_values.h"
#include "extras/party_superlatives.h"
#include "network/host_network_callbacks.h"
#include "platform/clock.h"
#include "platform/sequence_checker.h"
#include "protocol/moderation_records.h"
#include "protocol/reaction_wire.h"
#include "protocol/uuid.h"
#include "protocol/velvane_message.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvane::dj {
class HostDJSeats;
}  // namespace velvane::dj
namespace velvane::extras {
class LocaleCollator;
}  // namespace velvane::extras

namespace velvane::engine {

class ChannelResyncCooldown;
class CrowdQueueCommands;
class EngineCore;
class EngineTestAccess;
class GuestRoster;
class HostCrowd;
class ReactionBoard;

class HostGuests final : public GuestNetworkEvents, public PartyHooks, public EngineTimers::Work {
public:
    struct Parts {
        PartySession& session;
        EngineTimers& timers;
        GuestRoster& roster;
        ChannelResyncCooldown& resyncCooldown;
        std::shared_ptr<ReactionIntake> reactionIntake;
        ReactionBoard& reactionBoard;
        dj::HostDJSeats& djSeats;
        std::shared_ptr<const extras::LocaleCollator> collator;
        CrowdQueueCommands& crowdCommands;
        HostCrowd& crowd;
    };
    // Registers its hooks and timer work.
    HostGuests(EngineCore& core, Parts parts);
    HostGuests(const HostGuests&) = delete;
    HostGuests& operator=(const HostGuests&) = delete;

    // --- Lists and grades ---
    // The published guests of a channel, in roster order.
    [[nodiscard]] std::vector<GuestInfo> on(VelvaneChannel channel) const;
    // Guests that have not chosen a channel yet.
    [[nodiscard]] std::vector<GuestInfo> lobbyGuests() const;
    // Guests whose playback drifts: drift corrections or render stalls, or more than 7 late frames.
    [[nodiscard]] std::vector<GuestInfo> driftingGuests() const;
    [[nodiscard]] std::vector<GuestInfo> weakConnectionGuests() const;
    // The room's sync grade from the drifting and the subscribed guests.
    [[nodiscard]] GuestSyncQuality overallSyncQuality() const;
    [[nodiscard]] bool hasOutdatedGuests() const;
    [[nodiscard]] extras::MiniGamePartySuperlatives partySuperlatives() const;
    // The name moderation lines use: the roster's display name, else the last one seen this
    // party, else "Guest".
    [[nodiscard]] std::string moderatedName(const protocol::Uuid& guest) const;

    // --- Moderation ---
    // Mutes or unmutes the guest on the channel (the card shows it at once); "guest-mute" or
    // "guest-unmute" in the party log. A guest who left is harmless.
    void toggleGuestMute(const GuestInfo& guest, VelvaneChannel channel);
    // Told, removed and refused for the kick cooldown; gone from the roster at once, no leave.
    void kickGuest(const GuestInfo& guest);
    void resyncGuest(const GuestInfo& guest, VelvaneChannel channel);
    // Every guest of the channel; false (and nothing sent) while the channel is paused, that
    // is within 10 s (host time) of its last resync of everyone this party.
    bool resyncEveryone(VelvaneChannel channel);
    // The host time at which the channel's pause ends; none when it may be resynced now (the
    // channel page's "Resync everyone" button).
    [[nodiscard]] std::optional<platform::HostNanos> resyncEveryonePausedUntil(VelvaneChannel channel) const;

    // --- Reactions ---
    // Any queue: listener counts from the core's own guest table (none between parties: 0s).
    [[nodiscard]] protocol::VelvaneCrowdSnapshot crowdCounts() const;

private:
    friend class EngineTestAccess;

    // A guest kicked by the host or a DJ: gone from the roster at once, and no leave logged.
    void noteGuestKicked(const protocol::Uuid& guest);

    // --- The network's events ---
    // The core's guest records (while live): the roster, listener counts, address book, the
    // Crowd Queue's vote sweep, peak listeners, join and leave events, listening time.
    void applyGuestRecords(const std::vector<network::HostGuestRecord>& records) override;
    // A guest's own hard resync, logged by its reason (1 manual; 2 and 3 automatic).
    void handleGuestHardResync(const protocol::GuestHardResyncWire& record) override;
    // A guestMute, guestKick or guestHardResync from DJ `dj`, carried out only while the DJ
    // holds a seat and only on guests of that seat's channel; anything else is dropped.
    void handleDJGuestModeration(const protocol::Uuid& dj, const protocol::VelvaneMessage& message) override;
    // The bubbles the intake took since the last drain, then the summary.
    void drainReactionBubbles() override;

    // --- The party's turns and the timers ---
    // A party starts: the reaction totals read empty at once and no channel's resync of
    // everyone is paused.
    void partyStarting() override;
    // Guests unheard for 5 s leave the core's table.
    void pruneTick() override;
    // While live: the listener counts to every guest, and the summary (posted).
    void crowdTick() override;
    void reactionsFlushed() override { publishReactionSummary(); }

    // Paced: at most one publication per 0.25 s; a sooner call joins the next one.
    void publishReactionSummary();
    // The reaction board's bubbles (what the drains add; stale ones go as the board is read).
    void addReactionBubble(const std::string& emoji, VelvaneChannel channel);
    void pruneReactionBubbles();
    // The board's counts (tests).
    [[nodiscard]] std::uint64_t reactionBubbleSerial() const;
    [[nodiscard]] std::uint64_t reactionSummaryPublications() const;

    EngineCore& core_;
    platform::TaskQueue& main_;
    PartySession& session_;
    GuestRoster& roster_;
    ChannelResyncCooldown& resyncCooldown_;
    const std::shared_ptr<ReactionIntake> reactionIntake_;
    ReactionBoard& reactionBoard_;
    dj::HostDJSeats& djSeats_;
    const std::shared_ptr<const extras::LocaleCollator> collator_;
    CrowdQueueCommands& crowdCommands_;
    HostCrowd& crowd_;
};

}  // namespace velvane::engine
