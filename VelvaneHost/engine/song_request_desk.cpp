#include "engine/song_request_desk.h"

#include "engine/host_engine.h"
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

SongRequestDesk::SongRequestDesk(HostEngine& engine, std::shared_ptr<extras::LocalFolderSource> library)
    : engine_(engine),
      library_(std::move(library)),
      listFullLog_(std::chrono::seconds(1), engine.environment().hostClock) {}

void SongRequestDesk::handle(const SongRequestWire& record) {
    RUN_ON(engine_.mainQueue());
    auto& requests = engine_.shared().songRequests;
    switch (record.actionCode()) {
    case SongRequestWire::kActionRequest: submitGuestRequest(record); return;
    case SongRequestWire::kActionDone:
    case SongRequestWire::kActionRemove: {
        if (!isSeatedDJ(record.guestID)) return;
        (void)requests.apply(record);
        publish();
        auto told = record;
        told.guestID = engine_.network()->sessionID();
        broadcast(told);
        return;
    }
    case SongRequestWire::kActionApprove: {
        const auto channel = protocol::channelFromRaw(record.channel);
        if (!channel || !isSeatedDJ(record.guestID)) return;
        if (auto item = requests.item(record.trackID, *channel, record.title, record.artist)) approve(*item);
        return;
    }
    case SongRequestWire::kActionClear: {
        const auto channel = protocol::channelFromRaw(record.channel);
        if (!channel || !isSeatedDJ(record.guestID)) return;
        (void)requests.clearChannel(*channel);
        publish();
        broadcast(sessionRecord(record.channel, SongRequestWire::kActionClear, 0));
        return;
    }
    default: return;
    }
}

void SongRequestDesk::submitGuestRequest(const SongRequestWire& record) {
    if (isAnyDJ(record.guestID)) return;
    const auto channel = record.channel == 0   ? VelvaneChannel::red
                         : record.channel == 1 ? VelvaneChannel::green
                                               : VelvaneChannel::blue;
    const bool accepting =
        extras::channelBitIsSet(protocol::rawValue(channel), engine_.state().party.requestAcceptMask);
    std::string name = record.name;
    const auto core = engine_.network();
    for (const auto& guest : *core->guestsSnapshot()) {
        if (guest.id == record.guestID) {
            name = guest.name;
            break;
        }
    }
    auto& requests = engine_.shared().songRequests;
    extras::SongRequestSubmission submission{record.guestID, guestDisplayName(name, record.guestID), channel,
                                             record.trackID,  record.title,                          record.artist,
                                             countedGuest(engine_.shared(), record.guestID)};
    const auto result = requests.submit(submission, extras::SongRequestEngine::kDefaultWindow, accepting,
                                        engine_.environment().wallClock.now(),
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
    const auto key = extras::songRequestKey(record.trackID, record.title, record.artist);
    for (const auto& item : requests.items(channel)) {
        if (item.key() != key) continue;
        SongRequestWire told;
        told.guestID = item.addedBy;
        told.channel = protocol::rawValue(item.channel);
        told.action = SongRequestWire::kActionRequest;
        told.trackID = item.trackID;
        told.count = static_cast<std::uint8_t>(std::clamp<std::int64_t>(item.count, 1, 255));
        told.title = item.title;
        told.artist = item.artist;
        told.name = item.addedByName;
        broadcast(told);
        return;
    }
}

void SongRequestDesk::logListFull(const protocol::Uuid& guest, VelvaneChannel channel) {
    const std::uint64_t admitted = listFullLog_.admit();
    if (admitted == 0) return;
    std::string line = "song-request refused guest=" + guest.upperText() + " channel=" +
                       std::string(protocol::channelWord(channel)) + " reason=" + std::to_string(kRejectNotAccepting) +
                       " open=" + std::to_string(extras::SongRequestEngine::kMaxOpenPerChannel) + " (list full)";
    if (admitted > 1) line += " suppressed=" + std::to_string(admitted - 1);
    engine_.dayLog(line);
}

void SongRequestDesk::approve(const extras::SongRequestItem& request) {
    RUN_ON(engine_.mainQueue());
    const auto item = request;  // callers may pass an entry of the list that publishing replaces
    if (auto song = library_->match(item.title, item.artist)) {
        const auto result = engine_.shared().queueEngine.add(*song, item.addedBy, item.addedByName, true);
        engine_.publishCrowdQueueSnapshot();
        engine_.broadcastQueueState();
        if (result == extras::CrowdQueueAddResult::startedNow) engine_.loadCrowdQueueSongIntoPlayer(false);
    }
    engine_.logPartyEvent("request-approved", requestLogDetail(item));
    removeAndTell(item);
}

void SongRequestDesk::skip(const extras::SongRequestItem& request, bool logEvent) {
    RUN_ON(engine_.mainQueue());
    const auto item = request;  // callers may pass an entry of the list that publishing replaces
    removeAndTell(item);
    if (logEvent) engine_.logPartyEvent("request-skipped", requestLogDetail(item));
}

void SongRequestDesk::removeAndTell(const extras::SongRequestItem& item) {
    (void)engine_.shared().songRequests.remove(item.trackID, item.channel, item.title, item.artist);
    publish();
    auto told = sessionRecord(protocol::rawValue(item.channel), SongRequestWire::kActionDone, item.trackID);
    broadcast(told);
}

void SongRequestDesk::setAccepting(bool accepting, protocol::VelvaneChannel channel) {
    RUN_ON(engine_.mainQueue());
    const auto current = engine_.state().party.requestAcceptMask;
    const auto mask = extras::channelMaskSetting(accepting, protocol::rawValue(channel), current);
    if (mask != current) {
        engine_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.requestAcceptMask = mask; });
    }
    auto& hub = engine_.djSeats();
    if (auto dj = hub.djOnChannel(channel); dj && dj->acceptingRequests != accepting) {
        (void)hub.setAcceptingRequests(dj->id, accepting);
        engine_.refreshDJLists();
    }
    engine_.reannounceChannelsLive();
}

void SongRequestDesk::publish() {
    RUN_ON(engine_.mainQueue());
    auto items = engine_.shared().songRequests.items();
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return a.count != b.count ? a.count > b.count : a.addedAt < b.addedAt;
    });
    engine_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.songRequests = std::move(items); });
}

void SongRequestDesk::broadcast(const SongRequestWire& record) {
    RUN_ON(engine_.mainQueue());
    if (engine_.state().party.partyPhase != HostPartyPhase::live) return;
    engine_.network()->broadcast(VelvaneMessage::SongRequest{record}, 2);
}

bool SongRequestDesk::isAnyDJ(const protocol::Uuid& id) const {
    const auto registered = engine_.network()->registeredDJs();
    return std::find(registered.begin(), registered.end(), id) != registered.end() ||
           engine_.djSeats().find(id).has_value();
}

bool SongRequestDesk::isSeatedDJ(const protocol::Uuid& id) const {
    const auto registered = engine_.network()->registeredDJs();
    if (std::find(registered.begin(), registered.end(), id) == registered.end()) return false;
    const auto info = engine_.djSeats().find(id);
    return info && info->channel.has_value();
}

SongRequestWire SongRequestDesk::sessionRecord(std::uint8_t channel, std::uint8_t action,
                                               std::uint64_t trackID) const {
    SongRequestWire record;
    record.guestID = engine_.network()->sessionID();
    record.channel = channel;
    record.action = action;
    record.trackID = trackID;
    return record;
}

}  // namespace velvane::engine
