// DJIntake: decode and dispatch.

#include "dj/role/dj_intake.h"

#include <utility>

namespace velvane::dj {

using protocol::VelvaneMessage;

DJIntake::DJIntake(DJEngineCore& core, DJIntakeLink& link, DJSeatMessages& seat, DJCrowdMessages& crowd)
    : core_(core), net_(core.netQueue()), link_(link), seat_(seat), crowd_(crowd) {}

void DJIntake::received(std::span<const std::uint8_t> bytes, LinkConnectionID connection) {
    RUN_ON(net_);
    if (!link_.accept(connection)) return;
    const std::uint64_t session = link_.session();
    for (const auto& message : VelvaneMessage::decodeAll(bytes)) {
        // A restarted host has never seated this DJ: nothing it says applies to the seat being
        // dropped (an approval it sends would put the DJ back on a channel it does not relay).
        if (link_.hostRestarted()) return;
        if (const auto* reply = message.as<VelvaneMessage::SyncReply>()) {
            // Another DJ's (or a guest's) exchange says nothing of this DJ's clock.
            if (reply->guestID != core_.djID()) continue;
            link_.syncReplied(*reply);
        } else if (const auto* live = message.as<VelvaneMessage::HostChannelsLive>()) {
            core_.postToSession(session,
                                [this, m = *live] { seat_.channelsLive(m.channelsLive, m.acceptingRequests); });
        } else if (const auto* config = message.as<VelvaneMessage::StreamConfig>()) {
            core_.postToSession(session, [this, c = config->config] { seat_.streamConfig(c); });
        } else if (const auto* batch = message.as<VelvaneMessage::ReactionBatch>()) {
            core_.postToSession(session, [this, items = batch->items] { crowd_.reactionBatch(items); });
        } else if (const auto* crowd = message.as<VelvaneMessage::CrowdSnapshot>()) {
            core_.postToSession(session, [this, c = crowd->crowd] { crowd_.crowdSnapshot(c); });
        } else if (const auto* ack = message.as<VelvaneMessage::DJHelloAck>()) {
            link_.helloAcknowledged(*ack);
        } else if (const auto* decision = message.as<VelvaneMessage::DJDecision>()) {
            // Only a decision about this DJ moves its seat; a status this role does not know
            // changes nothing.
            if (decision->djID != core_.djID()) {
                core_.dayLog("dj decision ignored dj=" + decision->djID.upperText());
                continue;
            }
            const auto status = protocol::decisionStatusFromRaw(decision->status);
            if (!status) continue;
            const auto channel = protocol::channelFromRaw(decision->channel);
            const auto reason = protocol::decisionReasonFromRaw(decision->reason);
            core_.postToSession(session, [this, status = *status, channel, reason, config = decision->config] {
                seat_.decision(status, channel, reason, config);
            });
        } else if (const auto* info = message.as<VelvaneMessage::DJChannelInfo>()) {
            core_.postToSession(session, [this, i = info->info] {
                crowd_.channelInfo(i);
                seat_.channelReported(i.channel, i.live != 0);
            });
        } else if (const auto* request = message.as<VelvaneMessage::SongRequest>()) {
            core_.postToSession(session, [this, r = request->request] { crowd_.songRequest(r); });
        }
    }
}

}  // namespace velvane::dj
