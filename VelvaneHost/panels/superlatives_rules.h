#pragma once
// The party superlatives sheet's rules: its subtitle, the fill and ink of every award card and
// of each game's high-score card, and which award cards the body lays out in which row. Plain
// functions, no toolkit, any thread. Colours are names the sheet maps to the palette: fills
// "red", "green", "blue" (the bright channel colours), "white", "yellow"; inks "white",
// "greenInk", "yellowInk".

#include "extras/party_superlatives.h"
#include "protocol/mini_game_stats.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::panels {

inline constexpr std::string_view kSuperlativesTitle = "Party Superlatives";
inline constexpr std::string_view kSuperlativesWaiting = "Waiting for guests to check in with lobby stats\u2026";
inline constexpr std::string_view kHighScoreHeading = "HIGH SCORE HEROES";

// "<n> guest(s) checked in" with statistics; else "No guests yet" without guests; else
// "<guests> in · waiting on lobby stats".
[[nodiscard]] std::string superlativesSubtitle(std::int64_t guestCount, std::int64_t statsCount);

struct CardColours {
    std::string_view fill;
    std::string_view ink;
    friend bool operator==(const CardColours&, const CardColours&) = default;
};

enum class Award { lobbyLegend, tryhard, rageQuitter, oneAndDone, specialist, speedrunner };
[[nodiscard]] CardColours awardColours(Award award) noexcept;
[[nodiscard]] CardColours heroColours(protocol::MiniGameID game) noexcept;
// The card's first line: the game's display name in upper case ("LIGHT KEYS").
[[nodiscard]] std::string heroTitle(protocol::MiniGameID game);
// An award's first line: its title in upper case (ASCII letters).
[[nodiscard]] std::string awardHeading(std::string_view title);

// The body's rows of award cards below the heroes, in order: Tryhard with Rage Quitter, One
// and Done with Specialist, then Speedrunner alone; a row keeps only the awards present and
// a row with none is left out. The Lobby Legend stands above the heroes on its own.
[[nodiscard]] std::vector<std::vector<Award>> awardRows(const extras::MiniGamePartySuperlatives& superlatives);

}  // namespace velvane::panels
