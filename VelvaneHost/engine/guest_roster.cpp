/*
 * Builds the published roster from the core's records and compares it with the previous one to
 * find the log events. apply() converts, sorts and records names, then calls logRosterChanges(),
 * which reads and updates the seen, kicked and quality books. Each pair of rosters must therefore
 * pass through once and in order: a second pass over the same pair would log its arrivals as
 * reconnects.
 */
#include "engine/guest_roster.h"

#include "engine/support_values.h"

#include <algorithm>

namespace velvane::engine {

std::vector<GuestInfo> sortedRoster(std::vector<GuestInfo> guests, const RosterCollator& collator) {
    // The names are collected in guest order, so that an index from the collator addresses the
    // same guest in both vectors.
    std::vector<std::string> names;
    names.reserve(guests.size());
    for (const auto& guest : guests) names.push_back(guestDisplayName(guest.name, guest.id));
    std::vector<GuestInfo> sorted;
    sorted.reserve(guests.size());
    // Guests are moved out, so the order must hold each index once; a repeated one would yield an
    // emptied guest.
    for (auto index : collator.order(names)) sorted.push_back(std::move(guests[index]));
    return sorted;
}

GuestRoster::GuestRoster(platform::TaskQueue& mainQueue, const RosterCollator& collator)
    : main_(mainQueue), collator_(collator) {}

GuestRoster::Change GuestRoster::apply(const std::vector<network::HostGuestRecord>& records,
                                       const std::vector<GuestInfo>& old, std::int64_t peakListeners) {
    RUN_ON(main_);
    std::vector<GuestInfo> built;
    built.reserve(records.size());
    for (const auto& record : records) built.push_back(makeGuestInfo(record));
    Change change;
    change.guests = sortedRoster(std::move(built), collator_);
    // The peak only rises: with a peak of 12 and 9 guests it stays 12.
    change.peakListeners = std::max<std::int64_t>(peakListeners, static_cast<std::int64_t>(change.guests.size()));
    // Entries are added or overwritten but not removed, so a guest that left can still be named
    // until resetForParty().
    for (const auto& guest : change.guests) namesByID_[guest.id] = guestDisplayName(guest.name, guest.id);
    change.events = logRosterChanges(old, change.guests);
    return change;
}

std::vector<RosterEvent> GuestRoster::logRosterChanges(const std::vector<GuestInfo>& old,
                                                       const std::vector<GuestInfo>& now) {
    RUN_ON(main_);
    std::unordered_set<protocol::Uuid> oldIDs, newIDs;
    oldIDs.reserve(old.size());
    newIDs.reserve(now.size());
    for (const auto& guest : old) oldIDs.insert(guest.id);
    for (const auto& guest : now) newIDs.insert(guest.id);

    std::vector<RosterEvent> events;
    for (const auto& guest : now) {
        if (oldIDs.count(guest.id)) continue;
        const auto name = guestDisplayName(guest.name, guest.id);
        // A departure leaves the guest in seen_, which is what tells a return from a first
        // arrival.
        if (seen_.count(guest.id)) {
            events.push_back({"reconnect", name});
            continue;
        }
        seen_.insert(guest.id);
        const std::string where = guest.channel ? std::string(protocol::channelWord(*guest.channel)) : "picking a channel";
        events.push_back({"guest-join", name + " " + where});
    }
    for (const auto& guest : old) {
        if (newIDs.count(guest.id)) continue;
        if (recentlyKicked_.count(guest.id)) continue;
        events.push_back({"guest-leave", guestDisplayName(guest.name, guest.id)});
        // Forgotten so that a returning guest starts without a quality to compare with.
        lastQuality_.erase(guest.id);
    }
    // A kick takes the guest off the published roster at once, so its departure is usually
    // not in `old`: the first roster without the guest is its departure either way.
    std::erase_if(recentlyKicked_, [&](const protocol::Uuid& id) { return !newIDs.count(id); });
    for (const auto& guest : now) {
        const auto quality = syncQuality(guest);
        // A first quality is stored without an event.
        auto it = lastQuality_.find(guest.id);
        if (it != lastQuality_.end() && it->second != quality) {
            events.push_back({"sync-quality", guestDisplayName(guest.name, guest.id) + " " +
                                                  std::string(label(it->second)) + " \u2192 " +
                                                  std::string(label(quality))});
        }
        lastQuality_[guest.id] = quality;
    }
    return events;
}

void GuestRoster::resetForParty() {
    RUN_ON(main_);
    namesByID_.clear();
    seen_.clear();
    recentlyKicked_.clear();
    lastQuality_.clear();
}

void GuestRoster::noteKicked(const protocol::Uuid& guest) {
    RUN_ON(main_);
    recentlyKicked_.insert(guest);
}

}  // namespace velvane::engine
