#pragma once
// The live dashboard's header texts and warnings, as pure functions of the published values:
// the title with the guest count, the party name shown in the stats row, the lobby count,
// whether another host may be advertising the same name, and what the setup page and the stats
// row say of discovery. Plain C++; any thread.

#include "engine/published_state.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velvane::app {

// "Tonight's party · 12 in" (straight apostrophe, the count as a plain integer).
[[nodiscard]] std::string partyTitle(std::int64_t guestCount);

// The advertised name when it is not empty, else the party's name; never trimmed.
[[nodiscard]] std::string shownPartyName(std::string_view advertisedName, std::string_view partyName);

// "3 picking a channel"; empty when nobody is in the lobby (the line is then hidden).
[[nodiscard]] std::string lobbyText(std::int64_t lobbyGuests);

// The published name carries a " (n)" suffix the party's own name lacks (ignoring case and
// diacritics, both trimmed): the network renamed it because the name was taken.
[[nodiscard]] bool showsNameClash(std::string_view advertisedName, std::string_view partyName);

// What a page says of discovery: the engine's sentence, and whether it warns (drawn yellow)
// because guests cannot find the party by its name.
struct DiscoveryLine {
    std::string text;  // empty: nothing is drawn
    bool warning = false;
    friend bool operator==(const DiscoveryLine&, const DiscoveryLine&) = default;
};
// The setup page: only a party that would not be visible (no DNS-SD daemon answers).
[[nodiscard]] DiscoveryLine setupDiscoveryLine(const engine::DiscoveryStatus& status);
// The stats row: the sentence while the name is being published or cannot be; nothing once it
// is advertised (the row shows the name already).
[[nodiscard]] DiscoveryLine statsDiscoveryLine(const engine::DiscoveryStatus& status);

}  // namespace velvane::app
