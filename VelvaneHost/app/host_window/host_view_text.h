#pragma once
// The host window's texts that follow the party: the end-party card's note and figures line
// and the DJ swap dialog's title. Plain functions, no toolkit; the window draws what they return.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velvane::app {

// The end card's note under its question. After "End party" the window goes back to the
// role chooser; after a quit (the window's close, Quit) the application closes, and the note
// says so.
[[nodiscard]] std::string_view endPartyNote(bool quitting) noexcept;

// "<guests> in now · peak <peak> · <duration>", the duration as engine::durationText gives it
// ("0 s" before the party starts, "1 min 35 s", "1 hr 1 min").
[[nodiscard]] std::string endPartyLine(std::size_t guestsInNow, std::int64_t peakListeners, double elapsedSeconds);

// The pending swap's prompt ("Swap Ana and Ben between Red and Blue?"), or "Swap" while no swap
// waits (the dialog keeps a title while it closes).
[[nodiscard]] std::string swapDialogTitle(std::string_view prompt);

}  // namespace velvane::app
