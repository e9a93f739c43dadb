/*
 * Turns each guest's raw counters into the verdicts the host shows: mute state, loss, link grade,
 * drift and an overall sync quality. The functions keep no state, and the list functions return
 * copies in the order given.
 */
#include "engine/guest_grades.h"

#include <algorithm>

namespace velvane::engine {
namespace {

template <class Keep>
std::vector<GuestInfo> filtered(const std::vector<GuestInfo>& guests, Keep keep) {
    std::vector<GuestInfo> out;
    for (const auto& guest : guests) {
        if (keep(guest)) out.push_back(guest);
    }
    return out;
}

}  // namespace

bool isMuted(const GuestInfo& guest, std::uint8_t channel) noexcept {
    // Bit n stands for channel n, so channel 2 tests the value 4. Channels from 8 up count as not
    // muted, and the range test keeps the shift small.
    return channel < 8 && (guest.mutedMask & (1u << channel)) != 0;
}

double lossPercent(const GuestInfo& guest) noexcept {
    // Avoids dividing by zero before any packet is expected.
    if (guest.packetsExpected == 0) return 0;
    return static_cast<double>(guest.packetsLost) / static_cast<double>(guest.packetsExpected) * 100.0;
}

int linkGrade(const GuestInfo& guest) noexcept {
    if (guest.packetsExpected == 0) return 0;
    const double loss = lossPercent(guest);
    const double tripMs = static_cast<double>(guest.rttNs) / 1'000'000.0;
    // Both limits must hold for the two best grades: 1% loss at 30 ms gives 2, while 0.3% at 70 ms
    // falls to 3. From there loss alone decides, so a slow trip by itself never gives 4.
    if (loss < 0.5 && tripMs < 25) return 1;
    if (loss < 2 && tripMs < 60) return 2;
    if (loss < 8) return 3;
    return 4;
}

std::string_view linkGradeLabel(int grade) noexcept {
    switch (grade) {
    case 0: return "Joining";
    case 1: return "Excellent";
    case 2: return "Good";
    case 3: return "Spotty";
    default: return "Poor";
    }
}

std::vector<GuestInfo> guestsOn(const std::vector<GuestInfo>& guests, VelvaneChannel channel) {
    return filtered(guests, [&](const GuestInfo& g) { return g.channel == channel; });
}

bool isDrifting(const GuestInfo& guest) noexcept {
    // One correction or stall is enough, but up to 7 late are tolerated.
    return guest.driftCorrections > 0 || guest.renderStalls > 0 || guest.late > 7;
}

std::vector<GuestInfo> lobbyGuests(const std::vector<GuestInfo>& guests) {
    return filtered(guests, [](const GuestInfo& guest) { return !guest.channel; });
}

std::vector<GuestInfo> driftingGuests(const std::vector<GuestInfo>& guests) { return filtered(guests, isDrifting); }

bool hasWeakConnection(const GuestInfo& guest) noexcept {
    // Half a percent is also where grade 1 ends; an underrun or drop counts even without loss.
    return guest.packetsExpected > 0 && (lossPercent(guest) >= 0.5 || guest.underruns != 0 || guest.dropped != 0);
}

std::vector<GuestInfo> weakConnectionGuests(const std::vector<GuestInfo>& guests) {
    return filtered(guests, hasWeakConnection);
}

GuestSyncQuality overallSyncQuality(const std::vector<GuestInfo>& guests) noexcept {
    const auto drifting = std::count_if(guests.begin(), guests.end(), isDrifting);
    if (drifting == 0) return GuestSyncQuality::good;
    const auto seated = std::count_if(guests.begin(), guests.end(), [](const GuestInfo& g) { return g.channel.has_value(); });
    // One drifting guest among 4 seated is 0.25, so poor; one among 5 is fair. The seated test
    // prevents a division by zero.
    if (seated > 0 && static_cast<double>(drifting) / static_cast<double>(seated) >= 0.25) return GuestSyncQuality::poor;
    // Below a quarter, the head count decides: 3 drifting among 20 seated is only 0.15, yet poor.
    return drifting < 3 ? GuestSyncQuality::fair : GuestSyncQuality::poor;
}

}  // namespace velvane::engine
