// DJEngine: message intake on the net queue (decode and dispatch, the sync exchange) and the
// published effects of channel information, crowd snapshots and reaction batches.

#include "dj/role/dj_engine.h"

#include "dj/role/dj_crowd_lists.h"
#include "dj/role/dj_rules.h"
#include "extras/reaction_ranking.h"

namespace velvane::dj {

using network::ConnectionLogStage;
using protocol::VelvaneMessage;

namespace {
constexpr std::uint64_t kReactionRankIntervalNs = 10'000'000'000;
constexpr std::int64_t kReactionRankMargin = 2;
}  // namespace

void DJEngine::handleDatagram(std::span<const std::uint8_t> bytes, LinkConnectionID connection) {
    RUN_ON(net_);
    if (connection != currentConnection_) return;
    heardFromHost_ = true;
    lastHostHeardNs_ = clock_.nowNs();
    if (!silenceWatchArmed_) armSilenceWatch(kDJHostSilence);
    for (const auto& message : VelvaneMessage::decodeAll(bytes)) {
        // A restarted host has never seated this DJ: nothing it says applies to the seat being
        // dropped (an approval it sends would put the DJ back on a channel it does not relay).
        if (newSessionReported_) return;
        if (const auto* reply = message.as<VelvaneMessage::SyncReply>()) {
            // Another DJ's (or a guest's) exchange says nothing of this DJ's clock.
            if (reply->guestID != djID_) continue;
            handleSyncReply(*reply);
        } else if (const auto* live = message.as<VelvaneMessage::HostChannelsLive>()) {
            postToSession([this, m = *live] { applyChannelsLive(m.channelsLive, m.acceptingRequests); });
        } else if (const auto* config = message.as<VelvaneMessage::StreamConfig>()) {
            postToSession([this, c = config->config] { applyStreamConfig(c); });
        } else if (const auto* batch = message.as<VelvaneMessage::ReactionBatch>()) {
            postToSession([this, items = batch->items] { addReactionBubbles(items); });
        } else if (const auto* crowd = message.as<VelvaneMessage::CrowdSnapshot>()) {
            postToSession([this, c = crowd->crowd] { applyCrowdSnapshot(c); });
        } else if (const auto* ack = message.as<VelvaneMessage::DJHelloAck>()) {
            handleHelloAck(*ack);
        } else if (const auto* decision = message.as<VelvaneMessage::DJDecision>()) {
            // Only a decision about this DJ moves its seat; a status this role does not know
            // changes nothing.
            if (decision->djID != djID_) {
                if (env_.dayLog) env_.dayLog("dj decision ignored dj=" + decision->djID.upperText());
                continue;
            }
            const auto status = protocol::decisionStatusFromRaw(decision->status);
            if (!status) continue;
            const auto channel = protocol::channelFromRaw(decision->channel);
            const auto reason = protocol::decisionReasonFromRaw(decision->reason);
            postToSession([this, status = *status, channel, reason, config = decision->config] {
                handleDecision(status, channel, reason, config);
            });
        } else if (const auto* info = message.as<VelvaneMessage::DJChannelInfo>()) {
            postToSession([this, i = info->info] { applyChannelInfo(i); });
        } else if (const auto* request = message.as<VelvaneMessage::SongRequest>()) {
            postToSession([this, r = request->request] { applySongRequest(r); });
        }
    }
}

void DJEngine::handleHelloAck(const VelvaneMessage::DJHelloAck& ack) {
    RUN_ON(net_);
    const bool seated = netPhase_ == DJPhase::live || netPhase_ == DJPhase::dropped ||
                        (netPhase_ == DJPhase::waiting && netHasChannel_);
    if (seated && hostSession_) {
        // The seat's host answering (a check's answer, or its session repeated): all is well.
        if (ack.sessionID == *hostSession_) {
            suspectSession_.reset();
            return;
        }
        if (suspectSession_ == ack.sessionID) {
            // The second word under that session: the host restarted on the same port, and the
            // new one has never seated this DJ (it tells so to audio it cannot place). Ask again.
            newSessionReported_ = true;
            logConnection(ConnectionLogStage::error, "host session changed session=" + ack.sessionID.upperText());
            postToSession([this] { hostLost("host-restarted", djstatus::kHostRestarted); });
            return;
        }
        // One datagram from the host's address, which anyone on the network can forge: ask the
        // host, and keep the seat meanwhile.
        suspectSession_ = ack.sessionID;
        if (!suspicionReported_) {
            suspicionReported_ = true;
            logConnection(ConnectionLogStage::request,
                          "host session unconfirmed session=" + ack.sessionID.upperText() + " check=hello");
        }
        probeHostSession();
        return;
    }
    // Before a seat, a new session is simply the one that answered: its host has this DJ's
    // request now.
    hostSession_ = ack.sessionID;
    // Seated: an answer to a hello sent just before the approval; nothing to do.
    if (seated) return;
    ++handshakeGeneration_;  // the handshake timeout no longer fires
    logConnection(ConnectionLogStage::request, "host received request");
    postToSession([this] { applyHelloAck(); });
}

void DJEngine::probeHostSession() {
    RUN_ON(net_);
    const std::uint64_t now = clock_.nowNs();
    if (lastSessionProbeNs_ &&
        now - *lastSessionProbeNs_ < static_cast<std::uint64_t>(kDJSessionProbeInterval.count())) {
        return;
    }
    lastSessionProbeNs_ = now;
    // The seat's host answers a seated DJ's hello with an ack under its session and the seat's
    // approval again, which leaves the seat as it is; a restarted one acks under its new one.
    sendHello();
}

void DJEngine::syncTick() {
    RUN_ON(net_);
    syncSent_ += 1;
    VelvaneMessage::SyncRequest request;
    request.guestID = djID_;
    request.t0 = clock_.nowNs();
    sendMessage(VelvaneMessage(request));
    // The request just sent cannot have its reply yet: the loss is over the ones before it.
    postToSession([this, sent = syncSent_ - 1, got = syncGot_] { updatePacketLoss(sent, got); });
}

void DJEngine::handleSyncReply(const VelvaneMessage::SyncReply& reply) {
    RUN_ON(net_);
    syncGot_ += 1;
    const std::uint64_t t3 = clock_.nowNs();
    const auto exchange = syncExchange(reply.t0, reply.t1, reply.t2, t3);
    if (!exchange) return;
    estimator_.addRoundTrip(reply.t0, reply.t1, reply.t2, t3);
    const auto rtt = static_cast<std::uint64_t>(exchange->rttNs);
    if (lastRTTNs_ != 0) jitterNs_ = rtt > lastRTTNs_ ? rtt - lastRTTNs_ : lastRTTNs_ - rtt;
    lastRTTNs_ = rtt;
    postToSession([this, rtt, jitter = jitterNs_] {
        RUN_ON(main_);
        jitterMainNs_ = jitter;
        applyRTT(rtt);
    });
}

void DJEngine::applyHelloAck() {
    RUN_ON(main_);
    helloAcknowledged_ = true;
    role_.helloAcknowledged();
    publishRole(true);
}

void DJEngine::applyRTT(std::uint64_t rttNs) {
    RUN_ON(main_);
    state_.rttNs = rttNs;
    checkNetwork(false);
}

void DJEngine::updatePacketLoss(std::uint32_t sent, std::uint32_t got) {
    RUN_ON(main_);
    const auto loss = packetLossPercent(sent, got);
    if (!loss) return;
    state_.packetLossPercent = *loss;
    changed(DJStateGroup::link);
}

std::map<std::string, std::int64_t> DJEngine::reactionTotals() const {
    RUN_ON(main_);
    return dj::reactionTotals(state_.reactions);
}

std::vector<protocol::VelvaneReactionCount> DJEngine::reactions(protocol::VelvaneChannel channel) const {
    RUN_ON(main_);
    return reactionsOn(state_.reactions, channel);
}

void DJEngine::applyChannelInfo(const protocol::DJChannelInfoWire& info) {
    RUN_ON(main_);
    state_.listeners = info.listeners;
    state_.crowdListeners = {info.listenersRed, info.listenersGreen, info.listenersBlue};
    state_.reactions = info.items;
    auto ranked = extras::rankReactionOrder(reactionTotals(), state_.reactionOrder, clock_.nowNs(),
                                            reactionLastRankNs_, kReactionRankIntervalNs, kReactionRankMargin);
    if (ranked) {
        state_.reactionOrder = ranked->order;
        reactionLastRankNs_ = ranked->lastRankNs;
    }
    state_.channelGuests = info.guests;
    changed(DJStateGroup::crowd);
}

void DJEngine::applyCrowdSnapshot(const protocol::VelvaneCrowdSnapshot& snapshot) {
    RUN_ON(main_);
    state_.crowdListeners = snapshot;
    if (state_.channel) {
        switch (*state_.channel) {
            case protocol::VelvaneChannel::red: state_.listeners = snapshot.red; break;
            case protocol::VelvaneChannel::green: state_.listeners = snapshot.green; break;
            case protocol::VelvaneChannel::blue: state_.listeners = snapshot.blue; break;
        }
    }
    changed(DJStateGroup::crowd);
}

void DJEngine::addReactionBubbles(const std::vector<protocol::VelvaneReactionCount>& items) {
    RUN_ON(main_);
    auto bubbles = state_.reactionBubbles;
    dj::addReactionBubbles(bubbles, items, wall_.now(), reactionBubbleSerial_, env_.random01);
    state_.reactionBubbles = std::move(bubbles);
    changed(DJStateGroup::crowd);
}

void DJEngine::pruneReactionBubbles() {
    RUN_ON(main_);
    dj::pruneReactionBubbles(state_.reactionBubbles, wall_.now());
    changed(DJStateGroup::crowd);
}

}  // namespace velvane::dj
