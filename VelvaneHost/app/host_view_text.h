#pragma once
// The host window's texts that follow the party: the end-party card's figures line and the DJ
// swap dialog's title. Plain functions, no toolkit; the window draws what they return.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velvane::app {

// "<guests> in now · peak <peak> · <duration>", the duration as engine::durationText gives it
// ("0 s" before the party starts, "1 min 35 s", "1 hr 1 min").
[[nodiscard]] std::string endPartyLine(std::size_t guestsInNow, std::int64_t peakListeners, double elapsedSeconds);

// The pending swap's prompt ("Swap Ana and Ben between Red and Blue?"), or "Swap" while no swap
// waits (the dialog keeps a title while it closes).
[[nodiscard]] std::string swapDialogTitle(std::string_view prompt);

}  // namespace velvane::app
