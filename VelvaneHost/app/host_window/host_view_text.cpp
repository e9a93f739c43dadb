/*
 * Builds the host window's party wording from the arguments alone, keeping no state.
 */
#include "app/host_window/host_view_text.h"

#include "engine/support_values.h"

namespace velvane::app {

// Both results are string literals, so the returned view stays valid after the call.
std::string_view endPartyNote(bool quitting) noexcept {
    if (quitting) return "Guests will lose the stream, and Velvane Host will close.";
    return "Guests will lose the stream. You\u2019ll go back to Host a party and Join as DJ.";
}

std::string endPartyLine(std::size_t guestsInNow, std::int64_t peakListeners, double elapsedSeconds) {
    return std::to_string(guestsInNow) + " in now · peak " + std::to_string(peakListeners) +
           " · " + engine::durationText(elapsedSeconds);
}

std::string swapDialogTitle(std::string_view prompt) {
    // The result is an owned copy, so it may outlive the prompt's buffer.
    if (prompt.empty()) return "Swap";
    return std::string(prompt);
}

}  // namespace velvane::app
