// DJCrowdDesk: the crowd's messages, song requests, moderation and reactions.

#include "dj/role/dj_crowd_desk.h"

#include <utility>

#include "dj/role/dj_crowd_lists.h"
#include "extras/reaction_ranking.h"

namespace velvane::dj {

using namespace std::chrono_literals;
using protocol::VelvaneMessage;

namespace {
constexpr auto kEveryoneResyncCooldown = 10s;
// Goes out in the resync record where hardResyncGuest sends 0, which is how the two requests
// differ on the wire besides their id.
constexpr std::uint8_t kResyncEveryoneReason = 4;
// Ten seconds, in nanoseconds because the ranking is given core_.clock().nowNs() to measure
// against.
constexpr std::uint64_t kReactionRankIntervalNs = 10'000'000'000;
constexpr std::int64_t kReactionRankMargin = 2;
}  // namespace

DJCrowdDesk::DJCrowdDesk(DJEngineCore& core, DJLink& link) : core_(core), main_(core.mainQueue()), link_(link) {}

// --- What the host reports ---

void DJCrowdDesk::channelInfo(const protocol::DJChannelInfoWire& info) {
    RUN_ON(main_);
    auto& state = core_.edit();
    state.listeners = info.listeners;
    state.crowdListeners = {info.listenersRed, info.listenersGreen, info.listenersBlue};
    state.reactions = info.items;
    // reactionTotals() reads the state back, so the new items have to be stored before this call;
    // otherwise the order would be ranked on the previous report's counts.
    auto ranked = extras::rankReactionOrder(reactionTotals(), state.reactionOrder, core_.clock().nowNs(),
                                            reactionLastRankNs_, kReactionRankIntervalNs, kReactionRankMargin);
    // Without a result the shown order and the time of the last ranking both stay. They are
    // replaced together, so the next interval counts from the ranking that is on screen.
    if (ranked) {
        state.reactionOrder = ranked->order;
        reactionLastRankNs_ = ranked->lastRankNs;
    }
    state.channelGuests = info.guests;
    core_.changed(DJStateGroup::crowd);
}

// Updates all three channel counts and derives this DJ's own from them: with red 5, green 9, blue
// 2 and a seat on green, listeners becomes 9. Without a channel, listeners keeps its value.
void DJCrowdDesk::crowdSnapshot(const protocol::VelvaneCrowdSnapshot& snapshot) {
    RUN_ON(main_);
    auto& state = core_.edit();
    state.crowdListeners = snapshot;
    if (state.channel) {
        switch (*state.channel) {
            case protocol::VelvaneChannel::red: state.listeners = snapshot.red; break;
            case protocol::VelvaneChannel::green: state.listeners = snapshot.green; break;
            case protocol::VelvaneChannel::blue: state.listeners = snapshot.blue; break;
        }
    }
    core_.changed(DJStateGroup::crowd);
}

void DJCrowdDesk::reactionBatch(const std::vector<protocol::VelvaneReactionCount>& items) {
    RUN_ON(main_);
    auto bubbles = core_.state().reactionBubbles;
    // Bubbles are stamped and pruned by the wall clock, while ranking and the resync pause use
    // core_.clock(). The two times must not be mixed.
    addReactionBubbles(bubbles, items, core_.wallClock().now(), reactionBubbleSerial_, core_.environment().random01);
    core_.edit().reactionBubbles = std::move(bubbles);
    core_.changed(DJStateGroup::crowd);
}

void DJCrowdDesk::songRequest(const protocol::SongRequestWire& record) {
    RUN_ON(main_);
    auto& state = core_.edit();
    if (applySongRequestRecord(state.songRequests, record, state.channel)) core_.changed(DJStateGroup::requests);
}

// --- Reactions ---

void DJCrowdDesk::pruneReactionBubbles() {
    RUN_ON(main_);
    // The qualifier is needed: inside the class the plain name finds this method, which takes no
    // arguments, and hides the free function.
    dj::pruneReactionBubbles(core_.edit().reactionBubbles, core_.wallClock().now());
    core_.changed(DJStateGroup::crowd);
}

std::map<std::string, std::int64_t> DJCrowdDesk::reactionTotals() const {
    RUN_ON(main_);
    return dj::reactionTotals(core_.state().reactions);
}

std::vector<protocol::VelvaneReactionCount> DJCrowdDesk::reactions(protocol::VelvaneChannel channel) const {
    RUN_ON(main_);
    return reactionsOn(core_.state().reactions, channel);
}

// Publishes nothing itself: DJConnection::leave marks the groups as changed after calling this.
// Dropping the pause and the ranking time keeps one party's timers from carrying over to the next.
void DJCrowdDesk::left() {
    RUN_ON(main_);
    auto& state = core_.edit();
    state.listeners = 0;
    state.crowdListeners = {};
    state.reactions.clear();
    state.reactionOrder.clear();
    state.reactionBubbles.clear();
    state.songRequests.clear();
    state.channelGuests.clear();
    everyoneResyncPauseEndsNs_.reset();
    reactionLastRankNs_ = 0;
}

// --- Song requests ---

void DJCrowdDesk::resolveSongRequest(const extras::SongRequestItem& item, std::uint8_t action) {
    RUN_ON(main_);
    // The request leaves the list at once, without waiting for the host. The item's fields are
    // still read below, so it must not be a reference into songRequests.
    removeSongRequest(core_.edit().songRequests, item);
    core_.changed(DJStateGroup::requests);
    VelvaneMessage::SongRequest message;
    message.request.guestID = core_.djID();
    message.request.channel = protocol::rawValue(item.channel);
    message.request.action = action;
    message.request.trackID = item.trackID;
    message.request.count = 0;
    // Title and artist let the host tell title-only requests of one channel apart.
    message.request.title = item.title;
    message.request.artist = item.artist;
    link_.send(message);
}

void DJCrowdDesk::approveSongRequest(const extras::SongRequestItem& item) {
    resolveSongRequest(item, protocol::SongRequestWire::kActionApprove);
}

void DJCrowdDesk::skipSongRequest(const extras::SongRequestItem& item) {
    // A skip takes the same path as an approval; only the action differs, and the host is told the
    // request is done.
    resolveSongRequest(item, protocol::SongRequestWire::kActionDone);
}

void DJCrowdDesk::clearSongRequests() {
    RUN_ON(main_);
    auto& state = core_.edit();
    // The seat's channel decides, then the first request's, and red remains when there is neither.
    // Without a seat, a list of green, blue, green loses both green requests, keeps the blue one,
    // and the host is asked to clear green.
    protocol::VelvaneChannel channel = protocol::VelvaneChannel::red;
    if (state.channel) {
        channel = *state.channel;
    } else if (!state.songRequests.empty()) {
        channel = state.songRequests.front().channel;
    }
    std::erase_if(state.songRequests, [channel](const auto& e) { return e.channel == channel; });
    core_.changed(DJStateGroup::requests);
    VelvaneMessage::SongRequest message;
    message.request.guestID = core_.djID();
    message.request.channel = protocol::rawValue(channel);
    message.request.action = protocol::SongRequestWire::kActionClear;
    link_.send(message);
}

// --- Moderation ---

void DJCrowdDesk::toggleGuestMute(const protocol::DJGuestWire& row) {
    RUN_ON(main_);
    auto& state = core_.edit();
    if (!state.channel) return;
    // Any non-zero value counts as muted and turns into 0. The result comes from the row passed
    // in, and the same value goes to the list and to the host, even if the guest is no longer
    // listed.
    const std::uint8_t muted = row.muted == 0 ? 1 : 0;
    for (auto& guest : state.channelGuests) {
        if (guest.guestID == row.guestID) {
            guest.muted = muted;
            break;
        }
    }
    core_.changed(DJStateGroup::crowd);
    VelvaneMessage::GuestMute message;
    message.record = {row.guestID, protocol::rawValue(*state.channel), muted};
    link_.send(message);
}

// Unlike muting, this works without a channel, as the record carries none. The id is read after
// the erase, so it must not refer into channelGuests.
void DJCrowdDesk::kickGuest(const protocol::Uuid& guestID) {
    RUN_ON(main_);
    std::erase_if(core_.edit().channelGuests, [&](const auto& g) { return g.guestID == guestID; });
    core_.changed(DJStateGroup::crowd);
    VelvaneMessage::GuestKick message;
    message.record = {guestID, 0};
    link_.send(message);
}

// Changes no state, so nothing is published, and the pause of resyncEveryone does not hold it
// back.
void DJCrowdDesk::hardResyncGuest(const protocol::Uuid& guestID) {
    RUN_ON(main_);
    const auto& state = core_.state();
    if (!state.channel) return;
    VelvaneMessage::GuestHardResync message;
    message.record = {guestID, 0, protocol::rawValue(*state.channel)};
    link_.send(message);
}

void DJCrowdDesk::resyncEveryone() {
    RUN_ON(main_);
    const auto& state = core_.state();
    // Checked before the pause is set, so a press without a channel does not use up the cooldown.
    if (!state.channel) return;
    if (everyoneResyncPaused()) return;
    // A press at 50 s sets the end to 60 s: another at 59 s is dropped, one at exactly 60 s goes
    // through.
    everyoneResyncPauseEndsNs_ = core_.clock().nowNs() + static_cast<platform::HostNanos>(
                                                             std::chrono::nanoseconds(kEveryoneResyncCooldown).count());
    VelvaneMessage::GuestHardResync message;
    message.record = {protocol::Uuid::random(), kResyncEveryoneReason, protocol::rawValue(*state.channel)};
    link_.send(message);
}

// The end time stays set after it has passed, until the next resync or left(), so a value here
// does not mean the pause is still on; everyoneResyncPaused() compares it with the clock.
std::optional<platform::HostNanos> DJCrowdDesk::everyoneResyncPauseEndsNs() const {
    RUN_ON(main_);
    return everyoneResyncPauseEndsNs_;
}

bool DJCrowdDesk::everyoneResyncPaused() const {
    RUN_ON(main_);
    return everyoneResyncPauseEndsNs_ && core_.clock().nowNs() < *everyoneResyncPauseEndsNs_;
}

}  // namespace velvane::dj
