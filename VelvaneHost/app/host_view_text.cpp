/*
 * Builds two of the host window's texts from plain values, keeping nothing between calls.
 */
#include "app/host_view_text.h"

#include "engine/support_values.h"

namespace velvane::app {

std::string endPartyLine(std::size_t guestsInNow, std::int64_t peakListeners, double elapsedSeconds) {
    // For 12 guests, a peak of 30 and 95 seconds: "12 in now · peak 30 · 1 min 35 s".
    return std::to_string(guestsInNow) + " in now · peak " + std::to_string(peakListeners) +
           " · " + engine::durationText(elapsedSeconds);
}

std::string swapDialogTitle(std::string_view prompt) {
    if (prompt.empty()) return "Swap";
    return std::string(prompt);
}

}  // namespace velvane::app
