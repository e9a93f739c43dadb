#pragma once
// The party's guest roster: turns the network core's records into the published list (roster
// order, display names), keeps the peak listener count and the per-party bookkeeping, and
// says which party-log events a change of the roster makes.
//
// Owning queue: main. The engine calls apply() with each snapshot the core posts there, in
// order, only while the party is live.
//
// Events of one change, in this order: arrivals over the new roster ("guest-join" with the
// channel word, or "reconnect" for a guest seen earlier this party), departures over the old
// one ("guest-leave", except for a kicked guest), then sync-quality changes ("sync-quality",
// "Name Fair → Good") over the new roster. A kicked guest is forgotten as kicked at the first
// roster without it, whether or not the published roster still listed it, so a later return
// and departure in the same party logs "reconnect" and "guest-leave" again.

#include "engine/guest_info.h"
#include "engine/roster_collator.h"
#include "network/host_guest_record.h"
#include "platform/sequence_checker.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velvane::engine {

struct RosterEvent {
    std::string kind;
    std::string detail;
    friend bool operator==(const RosterEvent&, const RosterEvent&) = default;
};

// Guests in roster order: by display name (collator), stable for equal names.
[[nodiscard]] std::vector<GuestInfo> sortedRoster(std::vector<GuestInfo> guests, const RosterCollator& collator);

class GuestRoster {
public:
    GuestRoster(platform::TaskQueue& mainQueue, const RosterCollator& collator);
    GuestRoster(const GuestRoster&) = delete;
    GuestRoster& operator=(const GuestRoster&) = delete;

    struct Change {
        std::vector<GuestInfo> guests;  // the new published roster
        std::int64_t peakListeners = 0;
        std::vector<RosterEvent> events;
    };
    // Main queue. The new roster from the core's records, given the published one and peak.
    [[nodiscard]] Change apply(const std::vector<network::HostGuestRecord>& records, const std::vector<GuestInfo>& old,
                               std::int64_t peakListeners);
    // Main queue. The events between two rosters (updates the seen, kicked and quality books).
    [[nodiscard]] std::vector<RosterEvent> logRosterChanges(const std::vector<GuestInfo>& old,
                                                            const std::vector<GuestInfo>& now);

    // Main queue. A party starts: every book is emptied.
    void resetForParty();
    // Main queue. A guest kicked by the host or a DJ: its departure is no leave.
    void noteKicked(const protocol::Uuid& guest);
    [[nodiscard]] const std::unordered_map<protocol::Uuid, std::string>& guestNamesByID() const {
        RUN_ON(main_);
        return namesByID_;
    }
    [[nodiscard]] bool wasSeen(const protocol::Uuid& guest) const {
        RUN_ON(main_);
        return seen_.count(guest) > 0;
    }

private:
    platform::TaskQueue& main_;
    const RosterCollator& collator_;
    std::unordered_map<protocol::Uuid, std::string> namesByID_ VELVANE_GUARDED_BY(main_);
    std::unordered_set<protocol::Uuid> seen_ VELVANE_GUARDED_BY(main_);
    std::unordered_set<protocol::Uuid> recentlyKicked_ VELVANE_GUARDED_BY(main_);
    std::unordered_map<protocol::Uuid, GuestSyncQuality> lastQuality_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::engine
