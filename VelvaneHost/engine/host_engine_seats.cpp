// The host user's DJ seat operations: approve, deny, assign, move, swap, take back, end a
// seat; the channels' streaming flags from DJ liveness; what seated DJs are told each second.
// Main queue, as are the DJ seats; DJ decoders are dropped by jobs posted to the audio queue.
#include "engine/host_engine.h"

#include "engine/dj_channel_info.h"
#include "engine/party_session.h"
#include "extras/song_request_item.h"

#include <algorithm>

namespace velvane::engine {
namespace {

using dj::DJDecisionReason;
using protocol::DJDecisionStatus;
using protocol::Uuid;

constexpr std::string_view kNoFreeChannelText = "No free channel for that DJ.";
constexpr std::string_view kChannelTakenText = "That channel already has a DJ.";
constexpr std::string_view kReassignFailedText = "Could not reassign that DJ.";
constexpr std::string_view kReassignNoFreeText = "Could not reassign — no free channel.";


}  // namespace

// --- Messages and shared steps ---

void HostEngine::sendDJDecision(const Uuid& dj, DJDecisionStatus status, std::optional<VelvaneChannel> channel,
                                DJDecisionReason reason) {
    RUN_ON(main_);
    // The core is kept in a local because it is used twice: for the stream config that goes inside
    // the message and for the sending itself.
    auto core = session_->core();
    core->sendToGuest(protocol::VelvaneMessage::DJDecision{dj, protocol::rawValue(status),
                                                           protocol::channelByte(channel), protocol::rawValue(reason),
                                                           core->streamConfig()},
                      dj);
}

void HostEngine::setDJLastError(std::optional<std::string> text) {
    edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = std::move(text); });
}

void HostEngine::setChannelStreaming(VelvaneChannel channel, bool streaming) {
    edit(StateGroup::channels,
         [&](HostPublishedState& s) { s.channels.channels[protocol::rawValue(channel)].isStreaming = streaming; });
}

void HostEngine::postDropDJDecoders(std::vector<VelvaneChannel> channels) {
    // The relay is held weakly and the channel list is moved into the job, so the job needs
    // nothing from the engine when it runs. If the relay is gone by then, nothing is dropped.
    queues_.audio.post([relay = std::weak_ptr<DJRelay>(djRelay_), channels = std::move(channels)] {
        if (auto part = relay.lock()) {
            for (auto channel : channels) part->dropDecoder(channel);
        }
    });
}

void HostEngine::releaseDJChannel(VelvaneChannel channel) {
    RUN_ON(main_);
    // Shared by the paths that end a seat. It stops the decoder, the streaming flag, the recent
    // frames and the caption, but does not publish the audio snapshot or reconcile sources;
    // callers do that afterwards.
    postDropDJDecoders({channel});
    setChannelStreaming(channel, false);
    session_->core()->clearRecentFrames(channel);
    // The caption is erased before broadcastCaption so that the broadcast is made from the cleared
    // state.
    edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.channelCaptions.erase(channel); });
    broadcastCaption(channel);
}

// --- Seats ---

void HostEngine::assignDJ(const Uuid& dj, VelvaneChannel target) {
    RUN_ON(main_);
    auto& hub = djSeats();
    const auto info = hub.find(dj);
    // An unknown DJ, or one already on the target channel, is left alone, and an earlier error
    // text stays as it was.
    if (!info || info->channel == target) return;
    if (const auto occupant = hub.djOnChannel(target); occupant && occupant->id != dj) {
        // A waiting DJ has no seat to offer in exchange, so an occupied channel is an error for
        // them. A seated DJ gets a swap proposal instead.
        if (!info->channel) {
            setDJLastError(std::string(kChannelTakenText));
            return;
        }
        // Nothing moves yet. The proposal waits in the state until confirmDJSwap runs, and a newer
        // proposal replaces it.
        edit(StateGroup::djs, [&](HostPublishedState& s) {
            s.djs.pendingDJSwap = dj::DJSwapProposal{dj, info->name, *info->channel, occupant->id, occupant->name, target};
        });
        setDJLastError(std::nullopt);
        return;
    }
    setDJLastError(std::nullopt);
    // The target is free here. A seated DJ is moved, which keeps their caption, while a waiting DJ
    // goes through approval, which also registers them with the core.
    if (info->channel) {
        reassignDJ(dj, target);
    } else {
        approveDJ(dj, target);
    }
}

void HostEngine::approveDJ(const Uuid& dj, std::optional<VelvaneChannel> preferred) {
    RUN_ON(main_);
    auto& hub = djSeats();
    if (preferred) {
        // The current holder is removed before approval so that the seat is open when the hub is
        // asked. The id check keeps a DJ already on that channel from being removed by their own
        // approval.
        if (auto holder = hub.djOnChannel(*preferred); holder && holder->id != dj) {
            removeDJ(*holder, DJDecisionReason::replaced);
        }
        clearChannelForDJ(*preferred);
    }
    auto approved = hub.approve(dj, preferred);
    // On failure the DJ is told the hub's reason, but the host sees an error text only when no
    // channel was free. A holder removed above is not put back.
    if (!approved) {
        const auto reason = approved.error();
        sendDJDecision(dj, DJDecisionStatus::denied, std::nullopt, reason);
        if (reason == DJDecisionReason::noFreeChannel) setDJLastError(std::string(kNoFreeChannelText));
        appendConnectionLog(network::ConnectionLogStage::approval,
                            "denied dj=" + dj.upperText() + " reason=" + std::string(protocol::text(reason)));
        refreshDJLists();
        return;
    }
    const auto channel = *approved;
    // Without a preferred channel the seat is known only now. If the preferred one was already
    // cleared above, its streaming flag is off and this returns at once.
    clearChannelForDJ(channel);
    // The core learns of the DJ before the approval is sent. Pending requests follow after the
    // approval, so the DJ hears about the seat first.
    session_->core()->registerDJ(dj);
    sendDJDecision(dj, DJDecisionStatus::approved, channel, DJDecisionReason::ok);
    refreshDJLists();
    // The flag was just cleared for the host's audio, so it is now set again if the hub already
    // counts this DJ as live and not paused.
    syncDJChannelStreaming();
    dayLog("dj approve id=" + dj.upperText() + " channel=" + channelWordText(channel));
    appendConnectionLog(network::ConnectionLogStage::approval,
                        "approved dj=" + dj.upperText() + " channel=" + channelWordText(channel));
    sendSongRequests(dj);
    reannounceChannelsLive();
}

void HostEngine::clearChannelForDJ(VelvaneChannel channel) {
    RUN_ON(main_);
    // The flag doubles as the guard: a silent channel has no frames to forget and nothing to
    // publish, which makes repeated calls cheap.
    if (!state().channels.channels[protocol::rawValue(channel)].isStreaming) return;
    setChannelStreaming(channel, false);
    session_->core()->clearRecentFrames(channel);
    publishAudioSnapshot({channel}, false);
    reconcileSources();
}

void HostEngine::denyDJ(const Uuid& dj) {
    RUN_ON(main_);
    (void)djSeats().removeDJ(dj);
    // The denial is sent before the core removes the DJ, because the message is addressed through
    // that same core. The other seat endings keep this order.
    sendDJDecision(dj, DJDecisionStatus::denied, std::nullopt, DJDecisionReason::hostDenied);
    session_->core()->removeDJ(dj);
    appendConnectionLog(network::ConnectionLogStage::approval, "denied dj=" + dj.upperText() + " reason=hostDenied");
    refreshDJLists();
}

void HostEngine::reassignDJ(const Uuid& dj, VelvaneChannel target) {
    RUN_ON(main_);
    auto& hub = djSeats();
    const auto before = hub.find(dj);
    // The old channel is copied out before reassign changes the seat, since the clean-up below
    // depends on where the DJ came from.
    const auto old = before ? before->channel : std::nullopt;
    auto outcome = hub.reassign(dj, target);
    if (!outcome) {
        setDJLastError(std::string(outcome.error() == DJDecisionReason::noFreeChannel ? kReassignNoFreeText
                                                                                       : kReassignFailedText));
        refreshDJLists();
        return;
    }
    // A swap leaves both channels occupied, so the clearing below would silence a seated DJ.
    // applyDJSwap handles it instead and does its own messages and publishing.
    if (outcome->kind == dj::DJReassignOutcome::Kind::swapped) {
        applyDJSwap(dj, outcome->otherID, outcome->from, outcome->to);
        return;
    }
    const auto channel = outcome->to;
    // Clearing is skipped when the DJ ends up where they were, because that would cut off their
    // own stream.
    if (old != channel) clearChannelForDJ(channel);
    if (old && *old != channel) {
        setChannelStreaming(*old, false);
        session_->core()->clearRecentFrames(*old);
        postDropDJDecoders({*old});
        // The caption goes with the DJ.
        const auto& captions = state().channels.channelCaptions;
        std::string caption;
        // The caption is copied before the erase below, and a stored caption wins over the DJ's
        // reported title. An empty result is not set on the new channel.
        if (auto it = captions.find(*old); it != captions.end()) {
            caption = it->second;
        } else if (auto now = hub.find(dj)) {
            caption = now->nowPlaying;
        }
        edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.channelCaptions.erase(*old); });
        broadcastCaption(*old);
        if (!caption.empty()) setChannelCaption(caption, channel);
    }
    sendDJDecision(dj, DJDecisionStatus::reassigned, channel, DJDecisionReason::ok);
    // The move settles the DJ's earlier wish for a channel, so the request is cleared before the
    // lists are refreshed.
    hub.clearRequestedChannel(dj);
    republishAfterSeatMove();
    sendSongRequests(dj);
}

void HostEngine::republishAfterSeatMove() {
    RUN_ON(main_);
    // The final steps common to a move and a swap. Seats, captions and decoder jobs must already
    // be settled, because the lists, the streaming flags and the channel info sent to DJs are
    // derived from them.
    publishAudioSnapshot({}, false);
    reconcileSources();
    refreshDJLists();
    syncDJChannelStreaming();
    reannounceChannelsLive();
    sendChannelInfoToDJs();
}

void HostEngine::confirmDJSwap() {
    RUN_ON(main_);
    // This is a copy, since the edit below resets the stored proposal while its ids are still
    // needed.
    const auto proposal = state().djs.pendingDJSwap;
    if (!proposal) return;
    edit(StateGroup::djs, [](HostPublishedState& s) { s.djs.pendingDJSwap.reset(); });
    // The hub decides again with the seats as they are now. If the occupant has left since the
    // proposal was made, the outcome can be a plain move instead of a swap.
    reassignDJ(proposal->movingID, proposal->to);
}

void HostEngine::applyDJSwap(const Uuid& moving, const Uuid& other, VelvaneChannel from, VelvaneChannel to) {
    RUN_ON(main_);
    auto& hub = djSeats();
    // The hub has already swapped the seats when this runs. Each DJ's details are therefore
    // applied to the new channel: the mover's to the target and the occupant's to the channel the
    // mover left.
    const auto mover = hub.find(moving);
    const auto occupant = hub.find(other);
    setChannelCaption(mover ? mover->nowPlaying : std::string(), to);
    setChannelCaption(occupant ? occupant->nowPlaying : std::string(), from);
    edit(StateGroup::party, [&](HostPublishedState& s) {
        // Both changes build on one mask and are stored together, so no half-swapped setting is
        // published. A DJ the hub no longer knows leaves that channel's bit unchanged.
        auto mask = s.party.requestAcceptMask;
        if (mover) mask = extras::channelMaskSetting(mover->acceptingRequests, protocol::rawValue(to), mask);
        if (occupant) mask = extras::channelMaskSetting(occupant->acceptingRequests, protocol::rawValue(from), mask);
        s.party.requestAcceptMask = mask;
    });
    // Both decoders are dropped because each channel now carries a different DJ's stream.
    postDropDJDecoders({from, to});
    sendDJDecision(moving, DJDecisionStatus::reassigned, to, DJDecisionReason::ok);
    sendDJDecision(other, DJDecisionStatus::reassigned, from, DJDecisionReason::ok);
    republishAfterSeatMove();
    sendSongRequests(moving);
    sendSongRequests(other);
}

void HostEngine::takeChannelBack(VelvaneChannel channel, bool restartHostSource) {
    RUN_ON(main_);
    auto removed = djSeats().removeDJOnChannel(channel);
    // With no DJ on the channel there is nothing to take back, and the call only starts the host's
    // source if asked to.
    if (!removed) {
        if (restartHostSource) startChannel(channel);
        return;
    }
    sendDJDecision(removed->id, DJDecisionStatus::seatEnded, channel, DJDecisionReason::takenBack);
    session_->core()->removeDJ(removed->id);
    // The release comes before publishing and before any restart, so the DJ's frames and caption
    // are gone when the host's source starts.
    releaseDJChannel(channel);
    publishAudioSnapshot({}, false);
    reconcileSources();
    refreshDJLists();
    reannounceChannelsLive();
    // A channel whose source is off has nothing to restart and stays silent.
    if (restartHostSource && state().channels.channels[protocol::rawValue(channel)].source.kind() !=
                                 protocol::VelvaneAudioSource::Kind::off) {
        startChannel(channel);
    }
}

void HostEngine::removeDJ(const dj::RemoteDJInfo& info, DJDecisionReason reason) {
    RUN_ON(main_);
    auto removed = djSeats().removeDJ(info.id);
    // A DJ the hub no longer holds ends the call here, so removing the same one twice sends no
    // second message.
    if (!removed) return;
    sendDJDecision(info.id, DJDecisionStatus::seatEnded, removed->channel, reason);
    session_->core()->removeDJ(info.id);
    // The channel comes from the hub's removal result, not from the caller's info, which may be
    // older. A DJ who was still waiting has no channel, and the audio steps are skipped.
    if (removed->channel) {
        releaseDJChannel(*removed->channel);
        publishAudioSnapshot({}, false);
        reconcileSources();
    }
    refreshDJLists();
    reannounceChannelsLive();
}

void HostEngine::pruneStaleDJs() {
    RUN_ON(main_);
    auto& hub = djSeats();
    for (const auto& dj : hub.staleDJs(env_.hostClock.nowNs(), std::chrono::seconds(5))) {
        const auto info = hub.find(dj);
        // After five seconds of silence a waiting DJ is treated as having left, as is one the hub
        // can no longer find. Neither holds a channel that would need releasing.
        if (!info || !info->channel) {
            handleDJLeave(dj);
            continue;
        }
        // A seated DJ sends something every second (audio, or its sync requests while paused
        // or stalled): it is gone or cut off, and its page must not stay on a channel that is
        // no longer relayed.
        dayLog("dj pruned id=" + dj.upperText() + " channel=" + channelWordText(*info->channel));
        removeDJ(*info, DJDecisionReason::hostDenied);
    }
}

std::vector<dj::RemoteDJInfo> HostEngine::assignableDJs(VelvaneChannel channel) const {
    RUN_ON(main_);
    auto roster = djSeats().roster();
    dj::sortRemoteDJsByName(roster);
    // What remains are DJs seated on another channel, who could be moved or swapped, and unseated
    // DJs whose link is pending. For channel 1, a DJ on channel 2 stays and a DJ on channel 1
    // goes.
    std::erase_if(roster, [&](const dj::RemoteDJInfo& info) {
        if (info.channel == channel) return true;
        return !info.channel && info.status != dj::DJLinkStatus::pending;
    });
    return roster;
}

// --- Streaming flags and what seated DJs are told ---

void HostEngine::syncDJChannelStreaming() {
    RUN_ON(main_);
    auto& hub = djSeats();
    const auto seated = hub.assignedDJs();
    bool changed = false;
    for (const auto& info : seated) {
        // The optional is read without a check, so this relies on assignedDJs returning only DJs
        // that hold a channel.
        const auto channel = *info.channel;
        const bool wanted = hub.isLive(channel) && !hub.isChannelPaused(channel);
        // Only real changes are written. In a steady state the method edits nothing and skips the
        // publish and reconcile below, which keeps frequent calls cheap.
        if (state().channels.channels[protocol::rawValue(channel)].isStreaming == wanted) continue;
        setChannelStreaming(channel, wanted);
        changed = true;
    }
    if (!changed) return;
    publishAudioSnapshot({}, false);
    reconcileSources();
}

void HostEngine::sendChannelInfoToDJs() {
    RUN_ON(main_);
    if (state().party.partyPhase != HostPartyPhase::live) return;
    auto& hub = djSeats();
    const auto seated = hub.assignedDJs();
    if (seated.empty()) return;
    // Listener counts are read once, so all DJs told in this round get figures from the same
    // moment.
    const auto listeners = shared_->listenerCounts();
    auto core = session_->core();
    for (const auto& info : seated) {
        const auto channel = *info.channel;
        // This is the same test that syncDJChannelStreaming uses, so the live mark a DJ receives
        // follows the rule behind the channel's streaming flag.
        const bool live = hub.isLive(channel) && !hub.isChannelPaused(channel);
        auto record = makeDJChannelInfo(channel, live, state().party.reactionSummary, state().guests.guests, listeners);
        core->sendToGuest(protocol::VelvaneMessage::DJChannelInfo{std::move(record)}, info.id);
    }
}

void HostEngine::sendSongRequests(const Uuid& dj) {
    RUN_ON(main_);
    if (state().party.partyPhase != HostPartyPhase::live) return;
    auto core = session_->core();
    // The desk's whole list is sent, not just the DJ's channel, and each record names its own
    // channel. One message is sent per item, so an empty list sends nothing.
    for (const auto& item : requestDesk_->items()) {
        protocol::SongRequestWire wire;
        wire.guestID = item.addedBy;
        wire.channel = protocol::rawValue(item.channel);
        wire.action = protocol::SongRequestWire::kActionRequest;
        wire.trackID = item.trackID;
        // The wire count is one byte. Clamping before the cast turns 300 into 255 instead of
        // wrapping to 44, and a count of 0 is sent as 1.
        wire.count = static_cast<std::uint8_t>(std::clamp<std::int64_t>(item.count, 1, 255));
        wire.title = item.title;
        wire.artist = item.artist;
        wire.name = item.addedByName;
        core->sendToGuest(protocol::VelvaneMessage::SongRequest{std::move(wire)}, dj);
    }
}

}  // namespace velvane::engine
