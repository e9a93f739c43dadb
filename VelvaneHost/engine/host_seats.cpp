/*
 * Gives DJs their channels and takes them away again, keeping the seat table in djSeats_, the
 * party core's DJs, the published state and the channels' sources in agreement. On main, hellos,
 * control messages and the host's choices change the seat table, and the rest is brought in line
 * with it. Audio takes another path: frames are relayed on the audio queue, and main is told when
 * a DJ's audio goes live. A seated channel's isStreaming flag is worked out from the table by
 * syncDJChannelStreaming. After that flag changes, an audio snapshot must be published and the
 * sources reconciled.
 */
#include "engine/host_seats.h"

#include "diagnostics/log_escape.h"
#include "engine/dj_channel_info.h"
#include "engine/engine_core.h"
#include "engine/host_channels.h"
#include "engine/party_session.h"
#include "engine/send_path.h"
#include "engine/song_request_desk.h"
#include "extras/song_request_item.h"
#include "protocol/dj_wire.h"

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

// The first text is the reason in the "dj seat end" line, the second the reason in the channel's
// source stop line. The 5 s in kUnheard repeats the limit that pruneStaleDJs passes to staleDJs,
// so the two have to change together.
constexpr HostSeats::SeatEnd kTakenBack{"takenBack", "taken back from the DJ"};
constexpr HostSeats::SeatEnd kLeft{"left", "the DJ left"};
constexpr HostSeats::SeatEnd kUnheard{"unheard", "the DJ was unheard for 5 s"};

// Finds the log texts for a seat ended with a decision reason. pruneStaleDJs does not come through
// here: it sends hostDenied to the DJ but logs kUnheard, which is why endSeat takes the two
// separately.
HostSeats::SeatEnd seatEndFor(DJDecisionReason reason) {
    switch (reason) {
        case DJDecisionReason::hostDenied: return {"hostDenied", "the host ended the DJ's seat"};
        case DJDecisionReason::replaced: return {"replaced", "the DJ was replaced"};
        default: return {protocol::text(reason), "the DJ's seat ended"};
    }
}

}  // namespace

// Builds the one line format shared by the start, move and end of a seat, so the day log can be
// searched by "dj seat". The from field is written only for a DJ that left another channel; a
// first seat has none. The name is text the DJ sent, so it is escaped.
std::string djSeatLine(std::string_view event, const dj::RemoteDJInfo& dj, VelvaneChannel channel,
                       std::string_view reason, std::optional<VelvaneChannel> from) {
    std::string line = "dj seat " + std::string(event) + " channel=" + channelWordText(channel);
    if (from) line += " from=" + channelWordText(*from);
    return line + " dj=" + dj.id.upperText() + " name=" + diagnostics::escapedForLog(dj.name) +
           " reason=" + std::string(reason);
}

// Relays one frame on the audio queue and tells main only about the frame that turns the DJ's
// audio live. A frame the relay does not take gives no outcome, and one for audio already live
// needs no news, so a steady stream posts nothing to main. The seats pointer is only carried here
// and is not used on this queue.
void HostSeats::relayFrame(DJRelay& relay, const DJRelay::LocalFeed& feed, const std::weak_ptr<const void>& lifetime,
                           HostSeats* seats, platform::TaskQueue& main, const Uuid& dj,
                           protocol::VelvaneAudioFrame&& frame) {
    const auto outcome = relay.relay(dj, std::move(frame), feed);
    if (!outcome || outcome->wasLive) return;
    main.post([lifetime, seats, dj, started = *outcome] {
        // The engine may be gone by the time this runs; the pointer is used only while the
        // lifetime token can still be locked.
        if (auto alive = lifetime.lock()) seats->djAudioStarted(dj, started);
    });
}

// The relay and the send path are held as shared pointers, so that work waiting on the audio queue
// can hold them weakly and find out when they are gone.
HostSeats::HostSeats(EngineCore& core, Parts parts)
    : core_(core),
      main_(core.mainQueue()),
      audio_(core.queues().audio),
      session_(parts.session),
      djSeats_(parts.djSeats),
      relay_(std::move(parts.relay)),
      sendPath_(std::move(parts.sendPath)),
      requests_(parts.requests),
      channels_(parts.channels),
      refusedHelloLog_(std::chrono::seconds(1), core.environment().hostClock),
      helloLog_(main_, core.environment().hostClock, [&core](const std::string& line) { core.dayLog(line); }) {
    parts.timers.add(*this);
}

// --- Messages and shared steps ---

void HostSeats::sendDJDecision(const Uuid& dj, DJDecisionStatus status, std::optional<VelvaneChannel> channel,
                               DJDecisionReason reason) {
    RUN_ON(main_);
    auto core = session_.core();
    // The core's stream config goes with each decision, whatever its status. A decision without a
    // channel, such as a denial, passes none to channelByte.
    core->sendToGuest(
        protocol::VelvaneMessage::DJDecision{dj, protocol::rawValue(status), protocol::channelByte(channel),
                                             protocol::rawValue(reason), core->streamConfig()},
        dj);
}

// Passing no text clears the error that was shown before.
void HostSeats::setDJLastError(std::optional<std::string> text) {
    core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = std::move(text); });
}

// Changes the published flag and nothing else. The caller, or the caller's caller, still has to
// publish the audio snapshot and reconcile the sources.
void HostSeats::setChannelStreaming(VelvaneChannel channel, bool streaming) {
    core_.edit(StateGroup::channels, [&](HostPublishedState& s) {
        s.channels.channels[protocol::rawValue(channel)].isStreaming = streaming;
    });
}

// The relay works on the audio queue, so its decoders are dropped there too and not from main. The
// weak pointer lets a late task pass quietly once the relay is gone.
void HostSeats::postDropDJDecoders(std::vector<VelvaneChannel> channels) {
    audio_.post([relay = std::weak_ptr<DJRelay>(relay_), channels = std::move(channels)] {
        if (auto part = relay.lock()) {
            for (auto channel : channels) part->dropDecoder(channel);
        }
    });
}

// Clears what a DJ leaves behind on a channel: stream flag, decoder, recent frames and caption.
// The seat must already be gone from the table, so the DJ's details come in as a copy. The
// snapshot, the sources and the DJ lists are left to the caller.
void HostSeats::releaseDJChannel(const dj::RemoteDJInfo& dj, VelvaneChannel channel, SeatEnd why) {
    RUN_ON(main_);
    core_.dayLog(djSeatLine("end", dj, channel, why.reason));
    // Read before the flag is lowered below: a DJ that held the channel without streaming, paused
    // for instance, gets a seat end line but no source stop line.
    if (core_.state().channels.channels[protocol::rawValue(channel)].isStreaming) {
        channels_.logSourceStop(channel, dj.name, std::string(why.channelStop));
    }
    postDropDJDecoders({channel});
    setChannelStreaming(channel, false);
    session_.core()->clearRecentFrames(channel);
    // Erased before the broadcast, so that the broadcast finds no caption for the channel.
    core_.edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.channelCaptions.erase(channel); });
    channels_.broadcastCaption(channel);
}

// --- Seats ---

void HostSeats::assignDJ(const Uuid& dj, VelvaneChannel target) {
    RUN_ON(main_);
    const auto info = djSeats_.find(dj);
    // An unknown DJ, or one already on the target, changes nothing, and an earlier error text
    // stays.
    if (!info || info->channel == target) return;
    if (const auto occupant = djSeats_.djOnChannel(target); occupant && occupant->id != dj) {
        // A DJ without a seat has no channel to offer in exchange, so an occupied target is
        // refused; only a seated DJ leads to a swap proposal.
        if (!info->channel) {
            setDJLastError(std::string(kChannelTakenText));
            return;
        }
        // Nobody moves yet. The proposal waits in the published state for confirmDJSwap or
        // cancelDJSwap, and a newer one replaces it.
        core_.edit(StateGroup::djs, [&](HostPublishedState& s) {
            s.djs.pendingDJSwap =
                dj::DJSwapProposal{dj, info->name, *info->channel, occupant->id, occupant->name, target};
        });
        setDJLastError(std::nullopt);
        return;
    }
    // Cleared before the attempt, because approveDJ and reassignDJ set their own text when they
    // fail.
    setDJLastError(std::nullopt);
    if (info->channel) {
        reassignDJ(dj, target);
    } else {
        approveDJ(dj, target);
    }
}

void HostSeats::approveDJ(const Uuid& dj, std::optional<VelvaneChannel> preferred) {
    RUN_ON(main_);
    // A wanted channel is emptied first, of another DJ and of the host's own source, so that it is
    // free when the seat table is asked.
    if (preferred) {
        if (auto holder = djSeats_.djOnChannel(*preferred); holder && holder->id != dj) {
            removeDJ(*holder, DJDecisionReason::replaced);
        }
        clearChannelForDJ(*preferred);
    }
    auto approved = djSeats_.approve(dj, preferred);
    // The DJ learns the reason for any refusal, but the host sees an error text only when no
    // channel was free.
    if (!approved) {
        const auto reason = approved.error();
        sendDJDecision(dj, DJDecisionStatus::denied, std::nullopt, reason);
        if (reason == DJDecisionReason::noFreeChannel) setDJLastError(std::string(kNoFreeChannelText));
        core_.appendConnectionLog(network::ConnectionLogStage::approval,
                                  "denied dj=" + dj.upperText() + " reason=" + std::string(protocol::text(reason)));
        refreshDJLists();
        return;
    }
    const auto channel = *approved;
    // Needed when no channel was preferred and the table picked one, which may still be playing
    // the host's source. For a preferred channel that was cleared above, the flag is already down
    // and this returns at once.
    clearChannelForDJ(channel);
    session_.core()->registerDJ(dj);
    sendDJDecision(dj, DJDecisionStatus::approved, channel, DJDecisionReason::ok);
    refreshDJLists();
    syncDJChannelStreaming();
    core_.dayLog("dj approve id=" + dj.upperText() + " channel=" + channelWordText(channel));
    // Looked up after the approval, so the line is built from the entry as it now stands in the
    // table.
    if (const auto info = djSeats_.find(dj)) core_.dayLog(djSeatLine("start", *info, channel, "approved"));
    core_.appendConnectionLog(network::ConnectionLogStage::approval,
                              "approved dj=" + dj.upperText() + " channel=" + channelWordText(channel));
    // The new DJ has seen none of the requests made so far, so the whole desk is sent once.
    sendSongRequests(dj);
    channels_.reannounceChannelsLive();
}

// Ends the streaming on a channel that is about to go to a DJ. A channel that is not streaming
// returns early, which makes a repeated call harmless.
void HostSeats::clearChannelForDJ(VelvaneChannel channel) {
    RUN_ON(main_);
    if (!core_.state().channels.channels[protocol::rawValue(channel)].isStreaming) return;
    // The DJ may hold the channel already: the stop names the host's own source it ends.
    channels_.logSourceStop(channel,
                            channels_.ownSourceTitle(core_.state().channels.channels[protocol::rawValue(channel)]),
                            "given to a DJ");
    setChannelStreaming(channel, false);
    session_.core()->clearRecentFrames(channel);
    channels_.publishAudioSnapshot({channel}, false);
    channels_.reconcileSources();
}

// Turns a DJ away. The result of the removal is ignored, so the denial goes out even when the
// table no longer holds the DJ.
void HostSeats::denyDJ(const Uuid& dj) {
    RUN_ON(main_);
    (void)djSeats_.removeDJ(dj);
    sendDJDecision(dj, DJDecisionStatus::denied, std::nullopt, DJDecisionReason::hostDenied);
    session_.core()->removeDJ(dj);
    core_.appendConnectionLog(network::ConnectionLogStage::approval,
                              "denied dj=" + dj.upperText() + " reason=hostDenied");
    refreshDJLists();
}

void HostSeats::reassignDJ(const Uuid& dj, VelvaneChannel target) {
    RUN_ON(main_);
    // Taken before reassign changes the table, since the channel being left is needed for the logs
    // and the cleanup.
    const auto before = djSeats_.find(dj);
    const auto old = before ? before->channel : std::nullopt;
    auto outcome = djSeats_.reassign(dj, target);
    if (!outcome) {
        setDJLastError(std::string(outcome.error() == DJDecisionReason::noFreeChannel ? kReassignNoFreeText
                                                                                      : kReassignFailedText));
        refreshDJLists();
        return;
    }
    // When the target was occupied, the table has exchanged the two seats, and everything that
    // follows for both DJs happens in applyDJSwap.
    if (outcome->kind == dj::DJReassignOutcome::Kind::swapped) {
        applyDJSwap(dj, outcome->otherID, outcome->from, outcome->to);
        return;
    }
    const auto channel = outcome->to;
    const auto moved = djSeats_.find(dj);
    // The host's own source may be playing on the target, so it stops before the DJ's audio is
    // shown there.
    if (old != channel) clearChannelForDJ(channel);
    if (moved && old != channel) {
        // A DJ that had no channel before starts a seat instead of moving: its line says "start"
        // with reason "assigned" and has no from field.
        core_.dayLog(old ? djSeatLine("move", *moved, channel, "moved", old)
                         : djSeatLine("start", *moved, channel, "assigned"));
    }
    // The old channel is wound down much as in releaseDJChannel, but the seat lives on, so the log
    // names the move and the caption is carried over.
    if (old && *old != channel) {
        if (moved && core_.state().channels.channels[protocol::rawValue(*old)].isStreaming) {
            channels_.logSourceStop(*old, moved->name, "the DJ moved to " + channelWordText(channel));
        }
        setChannelStreaming(*old, false);
        session_.core()->clearRecentFrames(*old);
        postDropDJDecoders({*old});
        // The caption goes with the DJ.
        const auto& captions = core_.state().channels.channelCaptions;
        // Copied before the erase below. The published caption comes first, then the DJ's now
        // playing text; if both are empty, the target's caption is left alone.
        std::string caption;
        if (auto it = captions.find(*old); it != captions.end()) {
            caption = it->second;
        } else if (auto now = djSeats_.find(dj)) {
            caption = now->nowPlaying;
        }
        core_.edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.channelCaptions.erase(*old); });
        channels_.broadcastCaption(*old);
        if (!caption.empty()) channels_.setChannelCaption(caption, channel);
    }
    sendDJDecision(dj, DJDecisionStatus::reassigned, channel, DJDecisionReason::ok);
    // The move has answered whatever channel the DJ had asked for.
    djSeats_.clearRequestedChannel(dj);
    // Read before republishAfterSeatMove, whose sync may raise the flag. False here and true
    // afterwards means that the DJ was already live and its audio arrived with it, so a source
    // start is logged for the new channel.
    const bool wasStreaming = core_.state().channels.channels[protocol::rawValue(channel)].isStreaming;
    republishAfterSeatMove();
    if (moved && old && *old != channel && !wasStreaming &&
        core_.state().channels.channels[protocol::rawValue(channel)].isStreaming) {
        channels_.logSourceStart(channel, moved->name);  // its audio came along
    }
    sendSongRequests(dj);
}

// Brings everything outside the seat table up to date after a move or a swap. The channels are
// reannounced and the DJs informed last, once syncDJChannelStreaming has settled the flags; that
// sync publishes a further snapshot if it changes one.
void HostSeats::republishAfterSeatMove() {
    RUN_ON(main_);
    channels_.publishAudioSnapshot({}, false);
    channels_.reconcileSources();
    refreshDJLists();
    syncDJChannelStreaming();
    channels_.reannounceChannelsLive();
    sendChannelInfoToDJs();
}

void HostSeats::confirmDJSwap() {
    RUN_ON(main_);
    // A copy, because the edit below resets the original while its IDs are still needed.
    const auto proposal = core_.state().djs.pendingDJSwap;
    if (!proposal) return;
    core_.edit(StateGroup::djs, [](HostPublishedState& s) { s.djs.pendingDJSwap.reset(); });
    // The seats may have changed since the proposal was made. reassignDJ asks the table afresh and
    // follows its outcome, be it a swap, a plain move or a failure.
    reassignDJ(proposal->movingID, proposal->to);
}

void HostSeats::cancelDJSwap() {
    RUN_ON(main_);
    if (!core_.state().djs.pendingDJSwap) return;
    core_.edit(StateGroup::djs, [](HostPublishedState& s) { s.djs.pendingDJSwap.reset(); });
}

// Carries out what follows from a swap that the seat table has already made, so both lookups
// return the DJs in their new seats. Here from is the channel the moving DJ left and to is the one
// the other DJ gave up.
void HostSeats::applyDJSwap(const Uuid& moving, const Uuid& other, VelvaneChannel from, VelvaneChannel to) {
    RUN_ON(main_);
    const auto mover = djSeats_.find(moving);
    const auto occupant = djSeats_.find(other);
    if (mover) core_.dayLog(djSeatLine("move", *mover, to, "swapped", from));
    if (occupant) core_.dayLog(djSeatLine("move", *occupant, from, "swapped", to));
    // Each channel takes the now playing text of its new DJ, and an empty text if there is none,
    // so the other DJ's caption does not stay behind.
    channels_.setChannelCaption(mover ? mover->nowPlaying : std::string(), to);
    channels_.setChannelCaption(occupant ? occupant->nowPlaying : std::string(), from);
    // The setting for song requests travels with the DJ. If the mover accepts requests and the
    // other does not, the bit of to ends up set and the bit of from clear, whatever they were
    // before.
    core_.edit(StateGroup::party, [&](HostPublishedState& s) {
        auto mask = s.party.requestAcceptMask;
        if (mover) mask = extras::channelMaskSetting(mover->acceptingRequests, protocol::rawValue(to), mask);
        if (occupant) mask = extras::channelMaskSetting(occupant->acceptingRequests, protocol::rawValue(from), mask);
        s.party.requestAcceptMask = mask;
    });
    // Both channels now carry a different DJ's stream, so neither may go on with the decoder of
    // the previous one.
    postDropDJDecoders({from, to});
    sendDJDecision(moving, DJDecisionStatus::reassigned, to, DJDecisionReason::ok);
    sendDJDecision(other, DJDecisionStatus::reassigned, from, DJDecisionReason::ok);
    republishAfterSeatMove();
    sendSongRequests(moving);
    sendSongRequests(other);
}

void HostSeats::takeChannelBack(VelvaneChannel channel, bool restartHostSource) {
    RUN_ON(main_);
    auto removed = djSeats_.removeDJOnChannel(channel);
    // Without a DJ on the channel there is no seat to end, and all that is left is the start the
    // caller may have asked for.
    if (!removed) {
        if (restartHostSource) channels_.startChannel(channel);
        return;
    }
    sendDJDecision(removed->id, DJDecisionStatus::seatEnded, channel, DJDecisionReason::takenBack);
    session_.core()->removeDJ(removed->id);
    releaseDJChannel(*removed, channel, kTakenBack);
    channels_.publishAudioSnapshot({}, false);
    channels_.reconcileSources();
    refreshDJLists();
    channels_.reannounceChannelsLive();
    // The host's source starts only after the DJ's traces are cleared and the sources reconciled,
    // and only if the channel has one: a source set to off stays silent.
    if (restartHostSource && core_.state().channels.channels[protocol::rawValue(channel)].source.kind() !=
                                 protocol::VelvaneAudioSource::Kind::off) {
        channels_.startChannel(channel);
    }
}

void HostSeats::removeDJ(const dj::RemoteDJInfo& info, DJDecisionReason reason) {
    RUN_ON(main_);
    endSeat(info, reason, seatEndFor(reason));
}

// Ends a seat, or the wait of a DJ that has none. A DJ already gone from the table gets nothing,
// so a second call is harmless. The channel comes from the removal itself, because the info passed
// in may be older than the table.
void HostSeats::endSeat(const dj::RemoteDJInfo& info, DJDecisionReason reason, SeatEnd why) {
    RUN_ON(main_);
    auto removed = djSeats_.removeDJ(info.id);
    if (!removed) return;
    sendDJDecision(info.id, DJDecisionStatus::seatEnded, removed->channel, reason);
    session_.core()->removeDJ(info.id);
    if (removed->channel) {
        releaseDJChannel(removed->info, *removed->channel, why);
        channels_.publishAudioSnapshot({}, false);
        channels_.reconcileSources();
    }
    refreshDJLists();
    channels_.reannounceChannelsLive();
}

void HostSeats::pruneStaleDJs() {
    RUN_ON(main_);
    for (const auto& dj : djSeats_.staleDJs(core_.environment().hostClock.nowNs(), std::chrono::seconds(5))) {
        const auto info = djSeats_.find(dj);
        // A DJ without a channel goes just as if it had left: it is sent no decision, and there is
        // no channel to release.
        if (!info || !info->channel) {
            handleDJLeave(dj);
            continue;
        }
        // A seated DJ sends something every second (audio, or its sync requests while paused
        // or stalled): it is gone or cut off, and its page must not stay on a channel that is
        // no longer relayed.
        endSeat(*info, DJDecisionReason::hostDenied, kUnheard);
    }
}

std::vector<dj::RemoteDJInfo> HostSeats::assignableDJs(VelvaneChannel channel) const {
    RUN_ON(main_);
    auto roster = djSeats_.roster();
    dj::sortRemoteDJsByName(roster);
    // Leaves the DJs that could be put on this channel: those seated elsewhere and those waiting.
    // One already here, or one with neither a seat nor a pending status, is dropped. Erasing keeps
    // the name order.
    std::erase_if(roster, [&](const dj::RemoteDJInfo& info) {
        if (info.channel == channel) return true;
        return !info.channel && info.status != dj::DJLinkStatus::pending;
    });
    return roster;
}

// --- Streaming flags and what seated DJs are told ---

void HostSeats::syncDJChannelStreaming() {
    RUN_ON(main_);
    // Only channels with a seated DJ are looked at. When a DJ leaves a channel, its flag has to be
    // lowered by the code that ends or moves the seat.
    const auto seated = djSeats_.assignedDJs();
    bool changed = false;
    for (const auto& info : seated) {
        const auto channel = *info.channel;
        // A live DJ that has paused sending counts as not streaming: live and paused gives false,
        // live and not paused gives true.
        const bool wanted = djSeats_.isLive(channel) && !djSeats_.isChannelPaused(channel);
        if (core_.state().channels.channels[protocol::rawValue(channel)].isStreaming == wanted) continue;
        setChannelStreaming(channel, wanted);
        changed = true;
    }
    // With no flag changed nothing is published, so this may be called after any event that could
    // matter.
    if (!changed) return;
    channels_.publishAudioSnapshot({}, false);
    channels_.reconcileSources();
}

void HostSeats::sendChannelInfoToDJs() {
    RUN_ON(main_);
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    const auto seated = djSeats_.assignedDJs();
    if (seated.empty()) return;
    // Read once before the loop, so that all the DJs are told the same listener counts.
    const auto listeners = core_.shared().listenerCounts();
    auto core = session_.core();
    for (const auto& info : seated) {
        const auto channel = *info.channel;
        // The same rule as in syncDJChannelStreaming, worked out from the table and not read from
        // the published flag.
        const bool live = djSeats_.isLive(channel) && !djSeats_.isChannelPaused(channel);
        auto record = makeDJChannelInfo(channel, live, core_.state().party.reactionSummary, core_.state().guests.guests,
                                        listeners);
        core->sendToGuest(protocol::VelvaneMessage::DJChannelInfo{std::move(record)}, info.id);
    }
}

void HostSeats::sendSongRequests(const Uuid& dj) {
    RUN_ON(main_);
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    auto core = session_.core();
    // Each item goes out whatever its channel; the record names the channel it belongs to.
    for (const auto& item : requests_.items()) {
        protocol::SongRequestWire wire;
        wire.guestID = item.addedBy;
        wire.channel = protocol::rawValue(item.channel);
        wire.action = protocol::SongRequestWire::kActionRequest;
        wire.trackID = item.trackID;
        // The wire holds the count in one byte. A count of 300 is sent as 255, where a bare cast
        // would give 44, and a count of 0 is sent as 1.
        wire.count = static_cast<std::uint8_t>(std::clamp<std::int64_t>(item.count, 1, 255));
        wire.title = item.title;
        wire.artist = item.artist;
        wire.name = item.addedByName;
        core->sendToGuest(protocol::VelvaneMessage::SongRequest{std::move(wire)}, dj);
    }
}

// --- What DJs send ---

void HostSeats::handleDJHello(const Uuid& dj, const std::string& name, const network::PeerKey& sender) {
    RUN_ON(main_);
    // Outside a live party the DJ is told so and is not entered in the table.
    if (core_.state().party.partyPhase != HostPartyPhase::live) {
        sendDJDecision(dj, protocol::DJDecisionStatus::denied, std::nullopt, DJDecisionReason::partyEnded);
        return;
    }
    // Must be read before registerDJ below, after which it could no longer tell a new DJ from one
    // already listed.
    const bool listed = core_.shared().partyCell->listsDJ(dj);
    const auto cleaned = protocol::cleanDJName(name, core_.environment().hostName);
    if (djSeats_.hello(dj, cleaned) == dj::DJHelloOutcome::refused) {
        // The count covers this refusal and those held back since the last line: 4 means one line
        // with suppressed=3, and 0 means that this refusal is held back too.
        if (const std::uint64_t admitted = refusedHelloLog_.admit()) {
            std::string line = "dj hello refused dj=" + dj.upperText() + " reason=pending-full pending=" +
                               std::to_string(dj::HostDJSeats::kMaxPendingDJs);
            if (admitted > 1) line += " suppressed=" + std::to_string(admitted - 1);
            core_.dayLog(line);
        }
        // A refused DJ is neither registered with the core nor shown in the lists.
        return;
    }
    auto core = session_.core();
    core->registerDJ(dj);
    // The core answers the hellos of a DJ the party already lists; the one that lists it now
    // is answered here. A DJ past the waiting bound hears nothing.
    if (!listed) core->sendToGuest(protocol::VelvaneMessage::DJHelloAck{core->sessionID(), 0}, dj);
    refreshDJLists();
    // A waiting DJ repeats its hello every half second: its lines reach the day log at most
    // once a second each, with the count of those held back (the window folds them itself).
    const auto shown = diagnostics::escapedForLog(cleaned);
    helloLog_.log(network::PeerLogLine::djHello, dj, kHelloLine, "dj hello id=" + dj.upperText() + " name=" + shown,
                  sender);
    const std::string request = "received name=\"" + shown + "\" dj=" + dj.upperText();
    // The request is split in two: its log line goes through helloLog_ to be paced like the one
    // above, while the window is shown the event for each hello.
    helloLog_.log(network::PeerLogLine::djHello, dj, kRequestLine,
                  network::connectionEventLogText("host", network::ConnectionLogStage::request, request), sender);
    core_.showConnectionEvent(network::ConnectionLogStage::request, request);
    // A seated DJ only says hello when it lost its decision or reconnected after a link
    // failure: without the decision again it would wait forever and never send audio.
    if (auto info = djSeats_.find(dj); info && info->channel) {
        sendDJDecision(dj, protocol::DJDecisionStatus::approved, *info->channel, DJDecisionReason::ok);
    }
}

// The DJ goes by its own wish, or was found stale without a seat, so it is sent no decision. For a
// DJ the table does not hold, only the lists are refreshed.
void HostSeats::handleDJLeave(const Uuid& dj) {
    RUN_ON(main_);
    auto removed = djSeats_.removeDJ(dj);
    if (!removed) {
        refreshDJLists();
        return;
    }
    session_.core()->removeDJ(dj);
    if (removed->channel) {
        releaseDJChannel(removed->info, *removed->channel, kLeft);
        channels_.publishAudioSnapshot({}, false);
        channels_.reconcileSources();
    }
    refreshDJLists();
}

// Publishes copies taken from the seat table, so a change there stays invisible to the window
// until this runs. The entries are copied because the two tests are separate; a DJ that is neither
// pending nor seated appears in neither list.
void HostSeats::refreshDJLists() {
    RUN_ON(main_);
    auto roster = djSeats_.roster();
    std::vector<dj::RemoteDJInfo> pending, seated;
    for (auto& info : roster) {
        if (info.status == dj::DJLinkStatus::pending) pending.push_back(info);
        if (info.channel) seated.push_back(info);
    }
    dj::sortRemoteDJsByName(pending);
    dj::sortRemoteDJsByName(seated);
    core_.edit(StateGroup::djs, [&](HostPublishedState& s) {
        s.djs.pendingDJs = std::move(pending);
        s.djs.remoteDJs = std::move(seated);
    });
}

void HostSeats::handleDJControl(const protocol::DJControlWire& control) {
    RUN_ON(main_);
    const auto& dj = control.djID;
    // Done before the kind is checked, so that even a control of an unknown kind counts as a sign
    // of life.
    djSeats_.touch(dj);
    const auto kind = control.controlKind();
    if (!kind) return;
    switch (*kind) {
        case protocol::DJControlKind::pause:
            // If the table does not take the change, nothing is republished or sent.
            if (!djSeats_.setSendPaused(dj, control.flag != 0)) return;
            syncDJChannelStreaming();
            refreshDJLists();
            sendChannelInfoToDJs();
            return;
        case protocol::DJControlKind::nowPlaying: {
            // The result pairs the DJ's channel with its text; without one there is no caption to
            // set.
            auto playing = djSeats_.setNowPlaying(dj, control.text);
            if (!playing) return;
            channels_.setChannelCaption(playing->second, playing->first);
            refreshDJLists();
            return;
        }
        // The wish is only recorded and shown. The host answers it through approveChannelRequest
        // or dismissChannelRequest.
        case protocol::DJControlKind::requestChannel: {
            const auto channel = protocol::channelFromRaw(control.channel);
            if (!channel) return;
            (void)djSeats_.requestChannel(dj, *channel);
            refreshDJLists();
            return;
        }
        // The mask holds one bit per channel, so it changes only if the table returns the DJ's
        // channel.
        case protocol::DJControlKind::acceptingRequests: {
            const bool accepting = control.flag != 0;
            if (auto channel = djSeats_.setAcceptingRequests(dj, accepting)) {
                core_.edit(StateGroup::party, [&](HostPublishedState& s) {
                    s.party.requestAcceptMask =
                        extras::channelMaskSetting(accepting, protocol::rawValue(*channel), s.party.requestAcceptMask);
                });
            }
            refreshDJLists();
            channels_.reannounceChannelsLive();
            return;
        }
    }
}

void HostSeats::approveChannelRequest(const Uuid& dj) {
    RUN_ON(main_);
    const auto info = djSeats_.find(dj);
    if (!info || !info->requestedChannel) return;
    // Goes by the same rules as the host's own choice: an occupied channel leads to a swap
    // proposal or an error text, not to a seat.
    assignDJ(dj, *info->requestedChannel);
}

void HostSeats::dismissChannelRequest(const Uuid& dj) {
    RUN_ON(main_);
    djSeats_.clearRequestedChannel(dj);
    refreshDJLists();
}

// --- Relay ---

void HostSeats::relayDJFrame(const Uuid& dj, protocol::VelvaneAudioFrame frame) {
    RUN_ON(audio_);
    // Made on the first frame and kept for later ones; it is touched only on the audio queue.
    if (!djLocalFeed_) djLocalFeed_ = makeDJLocalFeed();
    relayFrame(*relay_, djLocalFeed_, core_.lifetime(), this, main_, dj, std::move(frame));
}

// Makes a handler that can be called away from main: it only posts to the audio queue. It holds
// the relay weakly and does not keep the engine alive, but it refers to both queues, which
// therefore have to outlive it.
DJAudioFrameHandler HostSeats::makeDJAudioFrameHandler() {
    RUN_ON(main_);
    return [relay = std::weak_ptr<DJRelay>(relay_), feed = makeDJLocalFeed(), lifetime = core_.lifetime(), seats = this,
            &main = main_, &audio = audio_](const Uuid& dj, const protocol::VelvaneAudioFrame& frame) {
        // The frame is copied because the handler gets only a reference that may not last until
        // the task runs. The task is mutable so that it can then move its copy into the relay.
        audio.post([relay, feed, lifetime, seats, &main, dj, frame = protocol::VelvaneAudioFrame(frame)]() mutable {
            if (auto part = relay.lock()) relayFrame(*part, feed, lifetime, seats, main, dj, std::move(frame));
        });
    };
}

// Handles the news from relayFrame that a DJ's audio went live, which can come several times
// during one seat.
void HostSeats::djAudioStarted(const Uuid& dj, const DJRelayOutcome& outcome) {
    RUN_ON(main_);
    (void)djSeats_.audioStarted(dj, outcome.channel);
    // Once a seat: a DJ whose audio drops and comes back (a pause, a stall) starts no new seat.
    if (djSeats_.takeFirstAudioOfSeat(dj)) {
        core_.appendConnectionLog(network::ConnectionLogStage::firstAudio,
                                  "dj=" + dj.upperText() +
                                      " channel=" + std::string(protocol::channelWord(outcome.channel)) +
                                      " seq=" + std::to_string(outcome.sequence));
        if (const auto info = djSeats_.find(dj)) channels_.logSourceStart(outcome.channel, info->name);
    }
    // The flag is raised through the sync and not directly, so a DJ that is paused by now stays
    // marked as not streaming.
    syncDJChannelStreaming();
    refreshDJLists();
}

DJRelay::LocalFeed HostSeats::makeDJLocalFeed() {
    // Holds the send path weakly and never the engine: a frame's work stays on the audio
    // queue, with nothing posted to main.
    return [path = std::weak_ptr<SendPath>(sendPath_)](VelvaneChannel channel, std::span<const std::uint8_t> pcm,
                                                       std::uint64_t presentationNs, std::uint32_t sequence) {
        auto part = path.lock();
        // Once the send path is gone, the frame's local feed is simply skipped.
        if (!part) return;
        part->spectrum(channel).ingest(pcm, 48000);
        part->pushToMonitor(channel, pcm, presentationNs, sequence);
    };
}

// --- The timers ---

void HostSeats::pruneTick() {
    RUN_ON(main_);
    // Comes before the phase check, so the hello log is swept outside a live party as well.
    helloLog_.sweep(core_.environment().hostClock.nowNs());
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    pruneStaleDJs();
}

void HostSeats::watchdogTick() {
    RUN_ON(main_);
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    // The tick goes on only when some DJ's liveness changed. The flags are then settled first, so
    // the lists and the channel info that follow are sent with them up to date.
    if (!refreshDJLiveness(core_.environment().hostClock.nowNs())) return;
    syncDJChannelStreaming();
    refreshDJLists();
    sendChannelInfoToDJs();
}

}  // namespace velvane::engine
