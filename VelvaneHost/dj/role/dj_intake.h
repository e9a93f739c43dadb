#pragma once
// DJIntake: every datagram the host sends, on the net queue: decoded, checked to be about this
// DJ where it names one, and handed on: the sync replies and hello acknowledgements to the
// link there, the seat's and the crowd's messages to the main queue in the session they
// arrived in. A datagram of a replaced connection, a decision or sync reply for another DJ, a
// decision status this role does not know, and anything after the link took the host for
// restarted change nothing.
//
// Owning queue: the net queue.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dj/role/dj_engine_core.h"
#include "dj/role/guest_network_link.h"
#include "protocol/dj_decision.h"
#include "protocol/dj_wire.h"
#include "protocol/reaction_wire.h"
#include "protocol/song_request_wire.h"
#include "protocol/velvane_message.h"

namespace velvane::dj {

// What the link does with the datagrams it is told of (net queue).
class DJIntakeLink {
public:
    virtual ~DJIntakeLink() = default;
    // A datagram arrived on connection: true when it is the current one.
    [[nodiscard]] virtual bool accept(LinkConnectionID connection) = 0;
    [[nodiscard]] virtual std::uint64_t session() const = 0;
    // The host was taken for restarted on this connection: nothing more it says applies.
    [[nodiscard]] virtual bool hostRestarted() const = 0;
    virtual void syncReplied(const protocol::VelvaneMessage::SyncReply& reply) = 0;
    virtual void helloAcknowledged(const protocol::VelvaneMessage::DJHelloAck& ack) = 0;
};

// The seat's messages (main queue).
class DJSeatMessages {
public:
    virtual ~DJSeatMessages() = default;
    virtual void decision(protocol::DJDecisionStatus status, std::optional<protocol::VelvaneChannel> channel,
                          std::optional<protocol::DJDecisionReason> reason,
                          std::optional<protocol::VelvaneStreamConfig> config) = 0;
    virtual void channelsLive(std::uint8_t liveMask, std::uint8_t acceptingMask) = 0;
    // The host's word on one channel, repeated with its channel information every second: one
    // lost channels-live report leaves the seat's page wrong for a second at most.
    virtual void channelReported(std::uint8_t channel, bool live) = 0;
    virtual void streamConfig(const protocol::VelvaneStreamConfig& config) = 0;
};

// The crowd's messages (main queue).
class DJCrowdMessages {
public:
    virtual ~DJCrowdMessages() = default;
    virtual void channelInfo(const protocol::DJChannelInfoWire& info) = 0;
    virtual void crowdSnapshot(const protocol::VelvaneCrowdSnapshot& snapshot) = 0;
    virtual void reactionBatch(const std::vector<protocol::VelvaneReactionCount>& items) = 0;
    virtual void songRequest(const protocol::SongRequestWire& record) = 0;
};

class DJIntake {
public:
    DJIntake(DJEngineCore& core, DJIntakeLink& link, DJSeatMessages& seat, DJCrowdMessages& crowd);
    DJIntake(const DJIntake&) = delete;
    DJIntake& operator=(const DJIntake&) = delete;

    // Net queue: one datagram (any number of messages) from connection.
    void received(std::span<const std::uint8_t> bytes, LinkConnectionID connection);

private:
    DJEngineCore& core_;
    platform::TaskQueue& net_;
    DJIntakeLink& link_;
    DJSeatMessages& seat_;
    DJCrowdMessages& crowd_;
};

}  // namespace velvane::dj
