#pragma once
// The grades and lists the host window draws over the published roster: a guest's mute state
// and link grade, the guests of a channel, the drifting and weak-connection lists and the
// room's sync quality. Pure functions of the values passed in; any thread. A guest's own sync
// quality is guest_info.h's syncQuality, the one rule the roster and the DJ channel info use.

#include "engine/guest_info.h"
#include "protocol/channel.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace velvane::engine {

using protocol::VelvaneChannel;

// Channels 8 and above are never muted.
[[nodiscard]] bool isMuted(const GuestInfo& guest, std::uint8_t channel) noexcept;
[[nodiscard]] inline bool isMuted(const GuestInfo& guest, VelvaneChannel channel) noexcept {
    return isMuted(guest, protocol::rawValue(channel));
}

// 0 before any packet is expected; then, with loss in percent and the round trip in ms, the
// first that holds (comparisons strict): 1 loss < 0.5 and trip < 25, 2 loss < 2 and trip < 60,
// 3 loss < 8, else 4.
[[nodiscard]] int linkGrade(const GuestInfo& guest) noexcept;
// "Joining", "Excellent", "Good", "Spotty", "Poor"; grades outside 0...4 read as "Poor".
[[nodiscard]] std::string_view linkGradeLabel(int grade) noexcept;
// The lost share of the expected packets in percent; 0 when none were expected.
[[nodiscard]] double lossPercent(const GuestInfo& guest) noexcept;

// Each keeps the order of `guests`.
[[nodiscard]] std::vector<GuestInfo> guestsOn(const std::vector<GuestInfo>& guests, VelvaneChannel channel);
// Guests that have not chosen a channel yet.
[[nodiscard]] std::vector<GuestInfo> lobbyGuests(const std::vector<GuestInfo>& guests);
// Drift corrections or render stalls, or more than 7 late frames.
[[nodiscard]] bool isDrifting(const GuestInfo& guest) noexcept;
[[nodiscard]] std::vector<GuestInfo> driftingGuests(const std::vector<GuestInfo>& guests);
// Packets expected and either loss of 0.5 % or more, or any underrun or dropped frame.
[[nodiscard]] bool hasWeakConnection(const GuestInfo& guest) noexcept;
[[nodiscard]] std::vector<GuestInfo> weakConnectionGuests(const std::vector<GuestInfo>& guests);

// The room: good without drifting guests; poor when a quarter or more of the guests with a
// channel drift; otherwise fair below three drifting guests and poor from three.
[[nodiscard]] GuestSyncQuality overallSyncQuality(const std::vector<GuestInfo>& guests) noexcept;

}  // namespace velvane::engine
