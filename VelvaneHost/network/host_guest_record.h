#pragma once
// The network core's record of one guest, as the guest's own messages fill it. A plain value
// record, identified by its id; the engine turns records into the rows its views show.

#include "platform/clock.h"
#include "protocol/channel.h"
#include "protocol/mini_game_stats.h"
#include "protocol/playback_counters.h"
#include "protocol/uuid.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velvane::network {

// The guest's playback counters (framesPlayed ... renderStalls) come from its stream status.
struct HostGuestRecord : protocol::PlaybackCounters {
    protocol::Uuid id;
    std::string name;
    sockaddr_storage address{};                     // where the guest last sent from
    std::optional<protocol::VelvaneChannel> channel;  // none before its first subscribe
    platform::WallTime lastHeard{};                 // date of the last message, for the roster
    platform::HostNanos lastHeardNs = 0;            // host time of the same: drives the heartbeat prune,
                                                    // so a wall-clock step prunes nobody
    std::uint16_t protocolVersion = 1;
    std::string appVersion;
    std::string appBuild;
    std::uint8_t mutedMask = 0;  // bit 1 << channel: the host muted this guest on that channel
    std::int64_t offsetNs = 0;   // the guest's clock offset to the host
    std::uint64_t rttNs = 0;
    std::uint32_t sampleCount = 0;
    std::uint32_t packetsLost = 0;
    std::uint32_t packetsExpected = 0;
    std::uint16_t bufferMs = 0;
    double headphoneDelayMs = 0.0;
    std::string headphoneRoute;
    double maxAbsErrorMs = 0.0;
    std::optional<protocol::MiniGameStatsSummary> gameStats;
};

}  // namespace velvane::network
