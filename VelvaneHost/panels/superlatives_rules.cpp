/*
 * Turns award identities, game identities and lobby statistics into the texts, colour names and
 * card rows of the sheet. Each function works from its arguments alone, so calls need no order and
 * share no state. awardRows walks a fixed layout and asks awardOf whether an award has a value,
 * the colour functions are plain lookups, and heroTitle passes a game's display name through
 * awardHeading.
 */
#include "panels/superlatives_rules.h"

namespace velvane::panels {
namespace {

// Picks the optional that belongs to an award. The result is a reference into s, so it must not
// outlive the statistics passed in.
const std::optional<extras::MiniGameSuperlative>& awardOf(const extras::MiniGamePartySuperlatives& s, Award award) {
    switch (award) {
        case Award::lobbyLegend: return s.lobbyLegend;
        case Award::tryhard: return s.tryhard;
        case Award::rageQuitter: return s.rageQuitter;
        case Award::oneAndDone: return s.oneAndDone;
        case Award::specialist: return s.specialist;
        case Award::speedrunner: return s.speedrunner;
    }
    // Reached only with a value outside the enumerators, since each of them returns above. Leaving
    // out a default case lets the compiler warn when a new award has no case.
    return s.speedrunner;
}

}  // namespace

std::string superlativesSubtitle(std::int64_t guestCount, std::int64_t statsCount) {
    // Statistics win over the guest count: a statsCount of 1 gives "1 guest checked in" and 3
    // gives "3 guests checked in", even when guestCount is 0.
    if (statsCount > 0) return std::to_string(statsCount) + (statsCount == 1 ? " guest" : " guests") + " checked in";
    if (guestCount == 0) return "No guests yet";
    return std::to_string(guestCount) + " in \u00B7 waiting on lobby stats";
}

// The names are string literals, so the returned views stay valid for the whole run.
CardColours awardColours(Award award) noexcept {
    switch (award) {
        case Award::lobbyLegend: return {"red", "white"};
        case Award::tryhard: return {"green", "greenInk"};
        case Award::rageQuitter: return {"red", "white"};
        case Award::oneAndDone: return {"blue", "white"};
        case Award::specialist: return {"yellow", "yellowInk"};
        case Award::speedrunner: return {"yellow", "yellowInk"};
    }
    return {"red", "white"};
}

CardColours heroColours(protocol::MiniGameID game) noexcept {
    switch (game) {
        case protocol::MiniGameID::danceRun: return {"red", "white"};
        case protocol::MiniGameID::headphoneFlap: return {"green", "greenInk"};
        case protocol::MiniGameID::floorClimb: return {"blue", "white"};
        case protocol::MiniGameID::lightKeys: return {"white", "greenInk"};
        case protocol::MiniGameID::djSays: return {"yellow", "greenInk"};
        case protocol::MiniGameID::colorMatch: return {"red", "white"};
        case protocol::MiniGameID::stackSpeakers: return {"green", "greenInk"};
        case protocol::MiniGameID::lightCycle: return {"yellow", "greenInk"};
    }
    return {"red", "white"};
}

std::string awardHeading(std::string_view title) {
    std::string upper(title);
    for (char& c : upper) {
        // Plain arithmetic on a to z, independent of the locale: 'k' becomes 'K'. The bytes of
        // multi-byte UTF-8 characters fall outside the range and pass through whole.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string heroTitle(protocol::MiniGameID game) { return awardHeading(protocol::miniGameDisplayName(game)); }

std::vector<std::vector<Award>> awardRows(const extras::MiniGamePartySuperlatives& superlatives) {
    const std::vector<std::vector<Award>> layout = {
        {Award::tryhard, Award::rageQuitter}, {Award::oneAndDone, Award::specialist}, {Award::speedrunner}};
    std::vector<std::vector<Award>> rows;
    for (const auto& row : layout) {
        std::vector<Award> present;
        for (const Award award : row) {
            if (awardOf(superlatives, award)) present.push_back(award);
        }
        // With only rageQuitter and speedrunner set, the result is {rageQuitter}, {speedrunner}:
        // the first row shrinks to one card and the middle row drops out.
        if (!present.empty()) rows.push_back(std::move(present));
    }
    return rows;
}

}  // namespace velvane::panels
