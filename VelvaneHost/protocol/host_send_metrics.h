#pragma once
// A snapshot of the audio sender's statistics, filled by the fan-out and published by the
// engine. A plain value; equality compares every field (doubles numerically, so a NaN equals
// nothing; the map entry by entry).

#include <array>
#include <cstdint>
#include <map>

#include "protocol/channel_mask.h"

namespace velvane::protocol {

struct HostSendMetrics {
    double bitsPerSecond = 0;           // accepted, over the last closed window of at least 1 s
    std::int64_t queueDepth = 0;        // jobs waiting in the fan-out queue
    std::uint64_t queueDropped = 0;     // jobs dropped at the queue bound
    double lastSendMs = 0;              // duration of the last job's sending
    std::uint64_t bytesSent = 0;        // accepted by the system, counted once per destination
    std::uint64_t packetsSent = 0;      // datagrams the system accepted, once per destination
    std::uint64_t sendErrors = 0;       // datagrams the system refused or that were not sent
    std::uint64_t messageSendErrors = 0;  // datagrams of other messages it refused
    std::uint64_t unreachableReports = 0;  // answers that a guest's address is unreachable (a closed port)
    std::int64_t guestsSkipped = 0;        // guests sent no audio while their address answers so
    std::map<std::uint8_t, std::int64_t> guestsByChannel;  // channel raw value -> guests
    ChannelMask multicastMask = 0;
    // Per channel (red, green, blue): what its phones missed of its run's timeline.
    std::array<std::uint64_t, 3> skippedFrames{};  // frames the source skipped (gaps in its media time)
    std::array<std::uint64_t, 3> reanchors{};      // forward moves of the presentation timeline
    std::array<std::uint64_t, 3> droppedFrames{};  // frames dropped whole: too late, or behind the grid

    friend bool operator==(const HostSendMetrics&, const HostSendMetrics&) = default;
};

}  // namespace velvane::protocol
