/*
 * Picks one winner per award from the guests' statistics and words the result for display. build()
 * first drops blank names, then makes one pass over the remaining candidates per award:
 * mostHolder() finds the largest metric, and a separate loop finds the shortest run. A metric that
 * returns nothing keeps a guest out of that award, and an award nobody qualifies for stays unset.
 * The passes work on pointers into the caller's snapshots, and the finished awards copy what they
 * need.
 */
#include "extras/party_superlatives.h"

#include <charconv>
#include <cmath>
#include <functional>

namespace velvane::extras {

namespace {

using protocol::MiniGameID;

// Blanks for the candidate test: tab and the space separators, not line breaks.
bool isBlankOnly(const std::string& name) {
    // Each entry is a whole UTF-8 sequence of one to three bytes, so the scan below steps by
    // characters. A line feed is not listed, so a name made only of line feeds can still win.
    static const char* const kBlanks[] = {" ", "\t", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
                                          "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
                                          "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
    std::size_t at = 0;
    while (at < name.size()) {
        bool matched = false;
        for (const char* blank : kBlanks) {
            const std::string_view b(blank);
            // compare() clips at the end of the name, so a sequence cut short there fails to match
            // instead of reading past it.
            if (name.compare(at, b.size(), b) == 0) {
                at += b.size();
                matched = true;
                break;
            }
        }
        if (!matched) return false;
    }
    // An empty name skips the loop and counts as blank, which keeps it out of the awards too.
    return true;
}

std::string pluralized(std::int64_t count, const char* singular) {
    std::string text = std::to_string(count) + " " + singular;
    // The "s" goes after the whole phrase: 1 gives "1 rage quit", while 0 and 2 give "0 rage
    // quits" and "2 rage quits".
    if (count != 1) text += "s";
    return text;
}

// The holder of a "most" award among the qualifying candidates: a greater metric takes it; on
// an equal metric the later candidate takes it when the holder's name sorts before its own.
template <class Metric>
const MiniGameGuestSnapshot* mostHolder(const std::vector<const MiniGameGuestSnapshot*>& candidates,
                                        const LocaleCollator& collator,
                                        const std::function<std::optional<Metric>(const MiniGameGuestSnapshot&)>& metric) {
    const MiniGameGuestSnapshot* holder = nullptr;
    Metric best{};
    for (const MiniGameGuestSnapshot* candidate : candidates) {
        const std::optional<Metric> value = metric(*candidate);
        if (!value) continue;
        // The !holder test comes first, so the initial best is never compared. With Ann, Bo and Al
        // all at 5, Ann is taken first, Bo replaces her because Ann sorts before Bo, and Al fails
        // against Bo, so Bo wins. Names that collate the same leave the holder in place.
        if (!holder || *value > best ||
            (*value == best && collator.compare(holder->displayName, candidate->displayName) < 0)) {
            holder = candidate;
            best = *value;
        }
    }
    return holder;
}

}  // namespace

std::string secondsText(double seconds) {
    if (seconds < 10) {
        char buffer[64];
        // to_chars ignores the locale, so the decimal sign is a point everywhere. The range is
        // chosen before rounding, so 9.96 still comes through here and reads "10.0s".
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1);
        if (error != std::errc()) return "0.0s";
        return std::string(buffer, end) + "s";
    }
    // Rounding once, before the split, keeps the parts consistent: 59.5 becomes 60 and reads "1m
    // 0s", not "60s".
    const auto r = static_cast<std::int64_t>(std::round(seconds));
    if (r <= 59) return std::to_string(r) + "s";
    if (r < 3600) return std::to_string(r / 60) + "m " + std::to_string(r % 60) + "s";
    // Seconds are dropped from an hour up: 3725 gives 1 hour and 62 % 60 = 2 minutes, so "1h 2m".
    return std::to_string(r / 3600) + "h " + std::to_string((r / 60) % 60) + "m";
}

std::string MiniGameHighScoreHero::id() const { return std::string(protocol::miniGameRawValue(game)); }

MiniGameSuperlative MiniGameSuperlative::rageQuitter(const MiniGameGuestSnapshot& winner) {
    return {"Rage Quitter", "Most instant retries after wipeout", winner.displayName,
            pluralized(winner.summary.totalRage(), "rage quit")};
}

MiniGameSuperlative MiniGameSuperlative::oneAndDone(const MiniGameGuestSnapshot& winner) {
    const auto games = static_cast<std::int64_t>(winner.summary.onePlayGames().size());
    return {"One and Done", "Tried it once and moved on", winner.displayName, pluralized(games, "one-play game")};
}

MiniGameSuperlative MiniGameSuperlative::specialist(const MiniGameGuestSnapshot& winner) {
    const auto favorite = winner.summary.favoriteGame();
    const std::int64_t total = winner.summary.totalPlays();
    std::string detail;
    // build() passes only winners with a favorite and enough plays, but this function can be
    // called directly; the test then avoids a division by zero and leaves the detail empty.
    if (favorite && total > 0) {
        // Both counts become double first, since integer division would give 0 for every share
        // below one. 7 of 9 plays is 0.778 and shows as "78%".
        const double share = static_cast<double>(winner.summary.stats(*favorite).plays) / static_cast<double>(total);
        detail = std::to_string(std::llround(share * 100)) + "% " + std::string(protocol::miniGameDisplayName(*favorite));
    }
    return {"Specialist", "One game, over and over", winner.displayName, detail};
}

MiniGameSuperlative MiniGameSuperlative::speedrunner(const MiniGameGuestSnapshot& winner, MiniGameID game,
                                                     double seconds) {
    return {"Speedrunner", "Shortest recorded run", winner.displayName,
            secondsText(seconds) + " \u00B7 " + std::string(protocol::miniGameDisplayName(game))};
}

MiniGamePartySuperlatives MiniGamePartySuperlatives::build(const std::vector<MiniGameGuestSnapshot>& snapshots) {
    // Made on the first call and kept for the life of the process, so later calls go on using the
    // locale it was opened with.
    static const LocaleCollator collator;
    return build(snapshots, collator);
}

MiniGamePartySuperlatives MiniGamePartySuperlatives::build(const std::vector<MiniGameGuestSnapshot>& snapshots,
                                                           const LocaleCollator& collator) {
    std::vector<const MiniGameGuestSnapshot*> candidates;
    for (const MiniGameGuestSnapshot& snapshot : snapshots) {
        // Input order is preserved here, and ties between names that collate the same depend on
        // it. The pointers hold only while the caller's vector is unchanged.
        if (!isBlankOnly(snapshot.displayName)) candidates.push_back(&snapshot);
    }

    MiniGamePartySuperlatives awards;
    using Count = std::function<std::optional<std::int64_t>(const MiniGameGuestSnapshot&)>;
    using Amount = std::function<std::optional<double>(const MiniGameGuestSnapshot&)>;

    if (auto* legend = mostHolder<std::int64_t>(candidates, collator, Count([](const MiniGameGuestSnapshot& s) {
            const std::int64_t plays = s.summary.totalPlays();
            // Zero plays means no value rather than a low one; otherwise a party where nobody
            // played would still crown a legend.
            return plays > 0 ? std::optional(plays) : std::nullopt;
        }))) {
        awards.lobbyLegend = MiniGameSuperlative{"Lobby Legend", "Most games played", legend->displayName,
                                                 std::to_string(legend->summary.totalPlays()) + " plays"};
    }

    // Each game is judged on its own, so one guest can hold several. A game without a positive
    // best score adds no entry, and the list follows the order of kAllMiniGames.
    for (const MiniGameID game : protocol::kAllMiniGames) {
        if (auto* hero = mostHolder<std::int64_t>(candidates, collator, Count([game](const MiniGameGuestSnapshot& s) {
                const std::int64_t best = s.summary.stats(game).best;
                return best > 0 ? std::optional(best) : std::nullopt;
            }))) {
            awards.highScoreHeroes.push_back(MiniGameHighScoreHero{game, hero->displayName, hero->summary.stats(game).best});
        }
    }

    if (auto* tryhard = mostHolder<double>(candidates, collator, Amount([](const MiniGameGuestSnapshot& s) {
            const double time = s.summary.totalTime();
            return time > 0 ? std::optional(time) : std::nullopt;
        }))) {
        awards.tryhard = MiniGameSuperlative{"Tryhard", "Longest time in the lobby games", tryhard->displayName,
                                             secondsText(tryhard->summary.totalTime())};
    }

    if (auto* rager = mostHolder<std::int64_t>(candidates, collator, Count([](const MiniGameGuestSnapshot& s) {
            const std::int64_t rage = s.summary.totalRage();
            return rage > 0 ? std::optional(rage) : std::nullopt;
        }))) {
        awards.rageQuitter = MiniGameSuperlative::rageQuitter(*rager);
    }

    if (auto* sampler = mostHolder<std::int64_t>(candidates, collator, Count([](const MiniGameGuestSnapshot& s) {
            const auto games = static_cast<std::int64_t>(s.summary.onePlayGames().size());
            return games > 0 ? std::optional(games) : std::nullopt;
        }))) {
        awards.oneAndDone = MiniGameSuperlative::oneAndDone(*sampler);
    }

    if (auto* focused = mostHolder<double>(candidates, collator, Amount([](const MiniGameGuestSnapshot& s) {
            const std::int64_t total = s.summary.totalPlays();
            const auto favorite = s.summary.favoriteGame();
            // Fewer than five plays never qualify, so 4 of 4 in one game loses to 5 of 6. Shares
            // rather than counts are compared, so 5 of 5 ties with 8 of 8 and the names decide.
            if (total < 5 || !favorite) return std::optional<double>();
            return std::optional(static_cast<double>(s.summary.stats(*favorite).plays) / static_cast<double>(total));
        }))) {
        awards.specialist = MiniGameSuperlative::specialist(*focused);
    }

    // Kept apart from mostHolder() because the smallest value wins here and the game must be
    // carried along with the time.
    const MiniGameGuestSnapshot* runner = nullptr;
    std::pair<MiniGameID, double> fastest{};
    for (const MiniGameGuestSnapshot* candidate : candidates) {
        const auto run = candidate->summary.personalBestRun();
        if (!run) continue;
        // The names are passed the other way round than in mostHolder(): if Bo holds 12.5 s and
        // Ann also has 12.5 s, Ann sorts first and takes it. fastest is read only once a runner is
        // set.
        if (!runner || run->second < fastest.second ||
            (run->second == fastest.second && collator.compare(candidate->displayName, runner->displayName) < 0)) {
            runner = candidate;
            fastest = *run;
        }
    }
    if (runner) awards.speedrunner = MiniGameSuperlative::speedrunner(*runner, fastest.first, fastest.second);
    return awards;
}

bool MiniGamePartySuperlatives::isEmpty() const {
    // Every award has to be listed here; one left out could be present while the whole set reports
    // itself empty.
    return !lobbyLegend && highScoreHeroes.empty() && !tryhard && !rageQuitter && !oneAndDone && !specialist &&
           !speedrunner;
}

}  // namespace velvane::extras
