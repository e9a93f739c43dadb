/*
 * Copies the network core's record of a guest into the value the views hold, and turns playback
 * counters into a quality, its label and its numeric grade. The copy is made field by field, so a
 * field added to both structs keeps its default until it is copied here as well.
 */
#include "engine/guest_info.h"

namespace velvane::engine {

GuestInfo makeGuestInfo(const network::HostGuestRecord& r) {
    GuestInfo g;
    g.id = r.id;
    g.name = r.name;
    g.offsetNs = r.offsetNs;
    g.rttNs = r.rttNs;
    g.sampleCount = r.sampleCount;
    g.lastSeen = r.lastHeard;
    g.channel = r.channel;
    g.packetsLost = r.packetsLost;
    g.packetsExpected = r.packetsExpected;
    g.bufferMs = r.bufferMs;
    g.framesPlayed = r.framesPlayed;
    g.concealed = r.concealed;
    g.late = r.late;
    g.dropped = r.dropped;
    g.underruns = r.underruns;
    g.driftCorrections = r.driftCorrections;
    g.renderStalls = r.renderStalls;
    g.headphoneDelayMs = r.headphoneDelayMs;
    g.headphoneRoute = r.headphoneRoute;
    g.maxAbsErrorMs = r.maxAbsErrorMs;
    g.gameStats = r.gameStats;
    g.protocolVersion = r.protocolVersion;
    g.appVersion = r.appVersion;
    g.appBuild = r.appBuild;
    g.mutedMask = r.mutedMask;
    return g;
}

std::string_view label(GuestSyncQuality quality) noexcept {
    switch (quality) {
    case GuestSyncQuality::good: return "Good";
    case GuestSyncQuality::fair: return "Fair";
    case GuestSyncQuality::poor: return "Poor";
    }
    // Reached only by a value outside the enumerators, which reads as the middle quality here and
    // in syncGrade().
    return "Fair";
}

GuestSyncQuality syncQuality(std::uint32_t framesPlayed, std::uint32_t late, std::uint32_t underruns,
                             double maxAbsErrorMs) noexcept {
    // Also keeps the division below from dividing by zero.
    if (framesPlayed == 0) return GuestSyncQuality::fair;
    const double ratio = static_cast<double>(late) / static_cast<double>(framesPlayed);
    // 1 late frame in 300 is 0.0033, good while the error is below 20 ms; one underrun makes it
    // fair, five make it poor.
    if (maxAbsErrorMs < 20 && ratio < 0.005 && underruns == 0) return GuestSyncQuality::good;
    if (ratio < 0.02 && maxAbsErrorMs < 50 && underruns < 5) return GuestSyncQuality::fair;
    return GuestSyncQuality::poor;
}

std::uint8_t syncGrade(GuestSyncQuality quality) noexcept {
    switch (quality) {
    case GuestSyncQuality::good: return 1;
    case GuestSyncQuality::fair: return 2;
    case GuestSyncQuality::poor: return 3;
    }
    return 2;
}

}  // namespace velvane::engine
