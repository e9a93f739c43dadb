/*
 * Keeps one store of open song requests in step with the published party state and with what the
 * phones are told. Wire records enter through handle(), which picks a path by action code.
 * Approving, skipping, clearing and the accepting switch can also be called directly. A change to
 * the store is followed by publish() and then broadcast(), so the published list is already
 * current when the record goes out; reset() alone skips both. All of it runs on the main queue, so
 * no lock guards the store.
 */
#include "engine/song_request_desk.h"

#include "dj/host/host_dj_seats.h"
#include "engine/engine_core.h"
#include "engine/party_session.h"
#include "engine/support_values.h"

#include <algorithm>

namespace velvane::engine {
namespace {

using protocol::SongRequestWire;
using protocol::VelvaneMessage;

std::string requestLogDetail(const extras::SongRequestItem& item) {
    return item.title + " " + std::string(protocol::channelWord(item.channel));
}

}  // namespace

// The store is built from main_, so main_ must stay declared before requests_ in the class:
// members are initialised in declaration order. The desk keeps plain references to its
// collaborators, which must outlive it; only the library is shared.
SongRequestDesk::SongRequestDesk(EngineCore& core, PartySession& session, dj::HostDJSeats& djSeats, Seats& seats,
                                 Channels& channels, Crowd& crowd, std::shared_ptr<extras::LocalFolderSource> library)
    : core_(core),
      session_(session),
      djSeats_(djSeats),
      seats_(seats),
      channels_(channels),
      crowd_(crowd),
      main_(core.mainQueue()),
      library_(std::move(library)),
      listFullLog_(std::chrono::seconds(1), core.environment().hostClock) {}

void SongRequestDesk::handle(const SongRequestWire& record) {
    RUN_ON(main_);
    auto& requests = requests_;
    switch (record.actionCode()) {
    case SongRequestWire::kActionRequest: submitGuestRequest(record); return;
    case SongRequestWire::kActionDone:
    case SongRequestWire::kActionRemove: {
        // This check needs the sender's own id, so it comes before the copy below replaces that
        // id. The result of apply is ignored: a record that matches no entry is still republished
        // and passed on.
        if (!isSeatedDJ(record.guestID)) return;
        (void)requests.apply(record);
        publish();
        auto told = record;
        told.guestID = network()->sessionID();
        broadcast(told);
        return;
    }
    case SongRequestWire::kActionApprove: {
        const auto channel = protocol::channelFromRaw(record.channel);
        if (!channel || !isSeatedDJ(record.guestID)) return;
        // What gets approved is the stored entry, so its requester and names come from the store
        // and not from the DJ's record. Without a match nothing is published or sent.
        if (auto item = requests.item(record.trackID, *channel, record.title, record.artist)) approve(*item);
        return;
    }
    case SongRequestWire::kActionClear: {
        const auto channel = protocol::channelFromRaw(record.channel);
        if (!channel || !isSeatedDJ(record.guestID)) return;
        clearChannel(*channel);
        return;
    }
    default: return;
    }
}

void SongRequestDesk::submitGuestRequest(const SongRequestWire& record) {
    RUN_ON(main_);
    if (isAnyDJ(record.guestID)) return;
    // Byte 0 gives red, 1 green and any other value blue, so 7 lands on blue too. Approve and
    // clear instead go through channelFromRaw and stop when it yields no channel.
    const auto channel = record.channel == 0   ? VelvaneChannel::red
                         : record.channel == 1 ? VelvaneChannel::green
                                               : VelvaneChannel::blue;
    const bool accepting =
        extras::channelBitIsSet(protocol::rawValue(channel), core_.state().party.requestAcceptMask);
    // The name in the core's guest list wins over the one in the record, which is kept only when
    // the list has no guest with this id.
    std::string name = record.name;
    const auto core = network();
    // Held for the loop: the network queue may publish a new list meanwhile and drop this one.
    const auto guests = core->guestsSnapshot();
    for (const auto& guest : *guests) {
        if (guest.id == record.guestID) {
            name = guest.name;
            break;
        }
    }
    auto& requests = requests_;
    extras::SongRequestSubmission submission{record.guestID, guestDisplayName(name, record.guestID), channel,
                                             record.trackID,  record.title,                          record.artist,
                                             countedGuest(core_.shared(), record.guestID)};
    // The accepting flag is handed to the store instead of being tested here, so one result covers
    // the closed channel, the guest's limit and the full list. Results other than the three
    // refusals below go on to be published and told.
    const auto result = requests.submit(submission, extras::SongRequestEngine::kDefaultWindow, accepting,
                                        core_.environment().wallClock.now(),
                                        extras::SongRequestEngine::kDefaultMaxPerWindow);
    using Result = extras::SongRequestSubmitResult;
    if (result == Result::rateLimited || result == Result::notAccepting || result == Result::listFull) {
        // A full list is told as a channel that takes no more requests for now.
        const auto reason = result == Result::rateLimited ? kRejectTooMany : kRejectNotAccepting;
        if (result == Result::listFull) logListFull(record.guestID, channel);
        core->sendToGuest(VelvaneMessage::QueueReject{record.guestID, protocol::rawValue(channel), reason},
                          record.guestID);
        return;
    }
    publish();
    // The store is searched again because the phones are told the entry as it now stands, with its
    // total count and its stored requester, not the record just received. If no entry has this
    // key, nothing is sent.
    const auto key = extras::songRequestKey(record.trackID, record.title, record.artist);
    for (const auto& item : requests.items(channel)) {
        if (item.key() != key) continue;
        SongRequestWire told;
        told.guestID = item.addedBy;
        told.channel = protocol::rawValue(item.channel);
        told.action = SongRequestWire::kActionRequest;
        told.trackID = item.trackID;
        // The wire count is one byte. Clamping sends 300 as 255, where a bare cast would wrap it
        // to 44, and sends 0 as 1.
        told.count = static_cast<std::uint8_t>(std::clamp<std::int64_t>(item.count, 1, 255));
        told.title = item.title;
        told.artist = item.artist;
        told.name = item.addedByName;
        broadcast(told);
        return;
    }
}

void SongRequestDesk::logListFull(const protocol::Uuid& guest, VelvaneChannel channel) {
    // Zero means this line is held back. Otherwise the figure includes the present refusal, so 4
    // is logged as suppressed=3.
    const std::uint64_t admitted = listFullLog_.admit();
    if (admitted == 0) return;
    std::string line = "song-request refused guest=" + guest.upperText() + " channel=" +
                       std::string(protocol::channelWord(channel)) + " reason=" + std::to_string(kRejectNotAccepting) +
                       " open=" + std::to_string(extras::SongRequestEngine::kMaxOpenPerChannel) + " (list full)";
    if (admitted > 1) line += " suppressed=" + std::to_string(admitted - 1);
    core_.dayLog(line);
}

void SongRequestDesk::approve(const extras::SongRequestItem& request) {
    RUN_ON(main_);
    const auto item = request;  // callers may pass an entry of the list that publishing replaces
    // A request with no match in the library adds nothing to the Crowd Queue, yet it is still
    // logged as approved, removed and told as done.
    if (auto song = library_->match(item.title, item.artist)) {
        // The Crowd Queue belongs to its queue-control queue: the add is posted there.
        crowd_.queueApprovedSong(std::move(*song), item.addedBy, item.addedByName);
    }
    core_.logPartyEvent("request-approved", requestLogDetail(item));
    removeAndTell(item);
}

void SongRequestDesk::skip(const extras::SongRequestItem& request, bool logEvent) {
    RUN_ON(main_);
    const auto item = request;  // callers may pass an entry of the list that publishing replaces
    removeAndTell(item);
    if (logEvent) core_.logPartyEvent("request-skipped", requestLogDetail(item));
}

// Approve and skip both end here, so phones get the same done record for either. The item must not
// be an entry of the published list, because publish() replaces that list before the record is
// built from the item.
void SongRequestDesk::removeAndTell(const extras::SongRequestItem& item) {
    RUN_ON(main_);
    (void)requests_.remove(item.trackID, item.channel, item.title, item.artist);
    publish();
    auto told = sessionRecord(protocol::rawValue(item.channel), SongRequestWire::kActionDone, item.trackID);
    broadcast(told);
}

void SongRequestDesk::clearChannel(protocol::VelvaneChannel channel) {
    RUN_ON(main_);
    (void)requests_.clearChannel(channel);
    publish();
    broadcast(sessionRecord(protocol::rawValue(channel), SongRequestWire::kActionClear, 0));
}

void SongRequestDesk::setAccepting(bool accepting, protocol::VelvaneChannel channel) {
    RUN_ON(main_);
    const auto current = core_.state().party.requestAcceptMask;
    const auto mask = extras::channelMaskSetting(accepting, protocol::rawValue(channel), current);
    // The mask and the DJ's own flag are compared separately, so a flag that differs is brought
    // into line even when the mask already fits. The announcement at the end goes out in either
    // case.
    if (mask != current) {
        core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.requestAcceptMask = mask; });
    }
    if (auto dj = djSeats_.djOnChannel(channel); dj && dj->acceptingRequests != accepting) {
        (void)djSeats_.setAcceptingRequests(dj->id, accepting);
        seats_.refreshDJLists();
    }
    channels_.reannounceChannelsLive();
}

void SongRequestDesk::publish() {
    RUN_ON(main_);
    auto items = requests_.items();
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        // Higher counts come first, then the earlier request: counts 3, 5, 3 give the 5, then the
        // older 3. Full ties keep the store's order. Only a copy is sorted, so items() is
        // unaffected.
        return a.count != b.count ? a.count > b.count : a.addedAt < b.addedAt;
    });
    core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.songRequests = std::move(items); });
}

// The published list is left as it was until a later publish() or another edit replaces it.
void SongRequestDesk::reset() {
    RUN_ON(main_);
    requests_.reset();
}

std::vector<extras::SongRequestItem> SongRequestDesk::items(std::optional<protocol::VelvaneChannel> channel) const {
    RUN_ON(main_);
    return requests_.items(channel);
}

std::size_t SongRequestDesk::trackedGuestCount() const {
    RUN_ON(main_);
    return requests_.trackedGuestCount();
}

void SongRequestDesk::broadcast(const SongRequestWire& record) {
    RUN_ON(main_);
    // Outside the live phase the record is dropped, not kept for later. The published list has
    // changed all the same.
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    network()->broadcast(VelvaneMessage::SongRequest{record}, 2);
}

// Either source is enough here, since this test turns requests away. isSeatedDJ() grants rights
// and therefore needs both the registration and a held channel.
bool SongRequestDesk::isAnyDJ(const protocol::Uuid& id) const {
    const auto registered = network()->registeredDJs();
    return std::find(registered.begin(), registered.end(), id) != registered.end() ||
           djSeats_.find(id).has_value();
}

bool SongRequestDesk::isSeatedDJ(const protocol::Uuid& id) const {
    const auto registered = network()->registeredDJs();
    if (std::find(registered.begin(), registered.end(), id) == registered.end()) return false;
    const auto info = djSeats_.find(id);
    return info && info->channel.has_value();
}

// Asked of the session on each call and not cached, so the desk follows the session's current
// core. Callers use the result at once, and sessionRecord() does so before broadcast() looks at
// the phase.
std::shared_ptr<network::HostNetworkCore> SongRequestDesk::network() const { return session_.core(); }

SongRequestWire SongRequestDesk::sessionRecord(std::uint8_t channel, std::uint8_t action,
                                               std::uint64_t trackID) const {
    SongRequestWire record;
    record.guestID = network()->sessionID();
    record.channel = channel;
    record.action = action;
    record.trackID = trackID;
    return record;
}

}  // namespace velvane::engine
