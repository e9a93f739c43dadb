#pragma once
// One guest as the views see it, made from the network core's record, and its sync quality.
// Plain values; safe on any thread.

#include "network/host_guest_record.h"
#include "platform/clock.h"
#include "protocol/channel.h"
#include "protocol/mini_game_stats.h"
#include "protocol/uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velvane::engine {

struct GuestInfo {
    protocol::Uuid id;
    std::string name;  // as the core recorded it
    std::int64_t offsetNs = 0;
    std::uint64_t rttNs = 0;
    std::uint32_t sampleCount = 0;
    platform::WallTime lastSeen{};
    std::optional<protocol::VelvaneChannel> channel;
    std::uint32_t packetsLost = 0;
    std::uint32_t packetsExpected = 0;
    std::uint16_t bufferMs = 0;
    std::uint32_t framesPlayed = 0;
    std::uint32_t concealed = 0;
    std::uint32_t late = 0;
    std::uint32_t dropped = 0;
    std::uint32_t underruns = 0;
    std::uint32_t driftCorrections = 0;
    std::uint32_t renderStalls = 0;
    double headphoneDelayMs = 0;
    std::string headphoneRoute;
    double maxAbsErrorMs = 0;
    std::optional<protocol::MiniGameStatsSummary> gameStats;
    std::uint16_t protocolVersion = 1;
    std::string appVersion;
    std::string appBuild;
    std::uint8_t mutedMask = 0;

    friend bool operator==(const GuestInfo&, const GuestInfo&) = default;
};

[[nodiscard]] GuestInfo makeGuestInfo(const network::HostGuestRecord& record);

enum class GuestSyncQuality { good, fair, poor };
// "Good", "Fair", "Poor".
[[nodiscard]] std::string_view label(GuestSyncQuality quality) noexcept;

// The one rule for a guest's sync quality, used by the roster and by the DJ channel info:
// fair before any frame played; good with the largest error below 20 ms, late frames below
// 0.5 % and no underruns; fair with late frames below 2 %, error below 50 ms and fewer than
// 5 underruns; else poor. Comparisons with a value that is not a number are false.
[[nodiscard]] GuestSyncQuality syncQuality(std::uint32_t framesPlayed, std::uint32_t late, std::uint32_t underruns,
                                           double maxAbsErrorMs) noexcept;
[[nodiscard]] inline GuestSyncQuality syncQuality(const GuestInfo& guest) noexcept {
    return syncQuality(guest.framesPlayed, guest.late, guest.underruns, guest.maxAbsErrorMs);
}
// The grade carried in djChannelInfo: 1 good, 2 fair (and no frames yet), 3 poor.
[[nodiscard]] std::uint8_t syncGrade(GuestSyncQuality quality) noexcept;

}  // namespace velvane::engine
