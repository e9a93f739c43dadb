/*
 * Derives the dashboard's header texts and discovery warnings from values passed in, keeping no
 * state. An empty text means that there is nothing to draw, so callers need no separate flag for
 * hiding a line.
 */
#include "app/dashboard/dashboard_rules.h"

#include "protocol/text_rules.h"

namespace velvane::app {

std::string partyTitle(std::int64_t guestCount) {
    return "Tonight's party \u00B7 " + std::to_string(guestCount) + " in";
}

std::string shownPartyName(std::string_view advertisedName, std::string_view partyName) {
    return std::string(advertisedName.empty() ? partyName : advertisedName);
}

std::string lobbyText(std::int64_t lobbyGuests) {
    if (lobbyGuests <= 0) return {};
    return std::to_string(lobbyGuests) + " picking a channel";
}

bool showsNameClash(std::string_view advertisedName, std::string_view partyName) {
    return protocol::looksRenamedWithSuffix(advertisedName, partyName);
}

DiscoveryLine setupDiscoveryLine(const engine::DiscoveryStatus& status) {
    // Publishing is left out here, unlike in statsDiscoveryLine.
    if (status.state != engine::DiscoveryState::notVisible) return {};
    return {status.text, true};
}

DiscoveryLine statsDiscoveryLine(const engine::DiscoveryStatus& status) {
    switch (status.state) {
        case engine::DiscoveryState::notVisible: return {status.text, true};
        case engine::DiscoveryState::publishing: return {status.text, false};
        // Both remaining states are listed without a default, so a compiler can point at this
        // switch when a state is added.
        case engine::DiscoveryState::quiet:
        case engine::DiscoveryState::advertising: break;
    }
    return {};
}

}  // namespace velvane::app
