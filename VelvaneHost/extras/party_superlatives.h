#pragma once
// The party superlatives: playful awards computed from the guests' lobby statistics. Pure
// functions of their input (the same snapshots in the same order give the same awards); the
// host engine calls them on the main thread whenever the superlatives view asks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extras/locale_collator.h"
#include "protocol/mini_game_stats.h"
#include "protocol/uuid.h"

namespace velvane::extras {

struct MiniGameGuestSnapshot {
    protocol::Uuid id;
    std::string displayName;  // shown untrimmed as the winner
    protocol::MiniGameStatsSummary summary;
};

struct MiniGameSuperlative {
    std::string title;
    std::string subtitle;
    std::string winner;
    std::string detail;

    // The award records, each for the winning snapshot.
    [[nodiscard]] static MiniGameSuperlative rageQuitter(const MiniGameGuestSnapshot& winner);
    [[nodiscard]] static MiniGameSuperlative oneAndDone(const MiniGameGuestSnapshot& winner);
    [[nodiscard]] static MiniGameSuperlative specialist(const MiniGameGuestSnapshot& winner);
    [[nodiscard]] static MiniGameSuperlative speedrunner(const MiniGameGuestSnapshot& winner,
                                                         protocol::MiniGameID game, double seconds);

    friend bool operator==(const MiniGameSuperlative&, const MiniGameSuperlative&) = default;
};

struct MiniGameHighScoreHero {
    protocol::MiniGameID game = protocol::MiniGameID::danceRun;
    std::string winner;
    std::int64_t score = 0;

    // The game's raw id, the hero's identity in lists.
    [[nodiscard]] std::string id() const;

    friend bool operator==(const MiniGameHighScoreHero&, const MiniGameHighScoreHero&) = default;
};

struct MiniGamePartySuperlatives {
    std::optional<MiniGameSuperlative> lobbyLegend;
    std::vector<MiniGameHighScoreHero> highScoreHeroes;  // at most one per game, declaration order
    std::optional<MiniGameSuperlative> tryhard;
    std::optional<MiniGameSuperlative> rageQuitter;
    std::optional<MiniGameSuperlative> oneAndDone;
    std::optional<MiniGameSuperlative> specialist;
    std::optional<MiniGameSuperlative> speedrunner;

    // Only snapshots whose name is not blank (spaces and tabs) can win. On equal metrics the
    // name that sorts last under the collator wins a "most" award and the one that sorts
    // first wins Speedrunner; names that compare the same keep the earlier snapshot.
    [[nodiscard]] static MiniGamePartySuperlatives build(const std::vector<MiniGameGuestSnapshot>& snapshots,
                                                         const LocaleCollator& collator);
    // With a collator for the current locale.
    [[nodiscard]] static MiniGamePartySuperlatives build(const std::vector<MiniGameGuestSnapshot>& snapshots);

    [[nodiscard]] bool isEmpty() const;

    friend bool operator==(const MiniGamePartySuperlatives&, const MiniGamePartySuperlatives&) = default;
};

// Below 10 s "9.5s" (one decimal, a point); then whole seconds rounded half away from zero:
// "42s", "1m 15s", "1h 2m". Locale-free.
[[nodiscard]] std::string secondsText(double seconds);

}  // namespace velvane::extras
