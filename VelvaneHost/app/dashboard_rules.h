#pragma once
// The live dashboard's header texts and warnings, as pure functions of the published values:
// the title with the guest count, the party name shown in the stats row, the lobby count and
// whether another host may be advertising the same name. Plain C++; any thread.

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

}  // namespace velvane::app
