/*
 * Answers questions about a guest's game statistics and converts them to and from their wire
 * record. The totals and rankings walk kAllMiniGames and fetch each game through stats(), so a
 * game missing from the map counts as zero. Encoding narrows values through the clamping helpers
 * below, and decoding rebuilds the map by entry position, since an entry carries no game id. That
 * makes the order of kAllMiniGames and the enum indices part of the wire format.
 */
#include "protocol/mini_game_stats.h"

#include <algorithm>
#include <cmath>

namespace velvane::protocol {
namespace {

// Clamps before narrowing: 70000 becomes 65535 where a bare cast would wrap to 4464, and -3
// becomes 0.
std::uint16_t clampedCount(std::int64_t value) noexcept {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 65535));
}

std::uint16_t roundedSeconds(double seconds, double low) noexcept {
    // NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
    // is replaced by the lower bound first.
    if (std::isnan(seconds)) return static_cast<std::uint16_t>(low);
    // Rounds, then clamps: 0.4 with a low of 1 rounds to 0 and is raised to 1, and infinity ends
    // at 65535.
    return static_cast<std::uint16_t>(std::clamp(std::round(seconds), low, 65535.0));
}

std::uint32_t epochSeconds(const std::optional<MiniGameDate>& date) noexcept {
    if (!date) return 0;
    using namespace std::chrono;
    const auto since = date->time_since_epoch();
    // 0 is the wire's mark for no date, so a date at or before the epoch is sent as none.
    if (since <= MiniGameDate::duration::zero()) return 0;
    const auto whole = duration_cast<seconds>(since).count();  // truncates toward zero
    return static_cast<std::uint32_t>(std::min<std::int64_t>(whole, 4294967295LL));
}

}  // namespace

std::string_view miniGameRawValue(MiniGameID game) noexcept {
    switch (game) {
    case MiniGameID::danceRun: return "dance-run";
    case MiniGameID::headphoneFlap: return "headphone-flap";
    case MiniGameID::floorClimb: return "floor-climb";
    // This id differs from the enumerator and the display name; miniGameFromRawValue matches
    // against exactly this text.
    case MiniGameID::lightKeys: return "color-beat";
    case MiniGameID::djSays: return "dj-says";
    case MiniGameID::colorMatch: return "color-match";
    case MiniGameID::stackSpeakers: return "stack-speakers";
    case MiniGameID::lightCycle: return "light-cycle";
    }
    return "dance-run";
}

std::optional<MiniGameID> miniGameFromRawValue(std::string_view raw) noexcept {
    for (auto game : kAllMiniGames) {
        if (miniGameRawValue(game) == raw) return game;
    }
    return std::nullopt;
}

std::string_view miniGameDisplayName(MiniGameID game) noexcept {
    switch (game) {
    case MiniGameID::danceRun: return "Dance Run";
    case MiniGameID::headphoneFlap: return "Sky Buds";
    case MiniGameID::floorClimb: return "Floor Climb";
    case MiniGameID::lightKeys: return "Light Keys";
    case MiniGameID::djSays: return "DJ Says";
    case MiniGameID::colorMatch: return "Color Match";
    case MiniGameID::stackSpeakers: return "Stack the Speakers";
    case MiniGameID::lightCycle: return "Light Cycle";
    }
    return "Dance Run";
}

MiniGameStats MiniGameStatsSummary::stats(MiniGameID game) const {
    auto it = games.find(game);
    return it == games.end() ? MiniGameStats{} : it->second;
}

std::int64_t MiniGameStatsSummary::totalPlays() const {
    std::int64_t total = 0;
    for (auto game : kAllMiniGames) total += stats(game).plays;
    return total;
}

std::int64_t MiniGameStatsSummary::totalRage() const {
    std::int64_t total = 0;
    for (auto game : kAllMiniGames) total += stats(game).rage;
    return total;
}

double MiniGameStatsSummary::totalTime() const {
    double total = 0;
    for (auto game : kAllMiniGames) total += stats(game).time;
    return total;
}

std::vector<MiniGameID> MiniGameStatsSummary::onePlayGames() const {
    std::vector<MiniGameID> out;
    for (auto game : kAllMiniGames) {
        if (stats(game).plays == 1) out.push_back(game);
    }
    return out;
}

std::optional<MiniGameID> MiniGameStatsSummary::favoriteGame() const {
    MiniGameID choice = kAllMiniGames[0];
    for (std::size_t i = 1; i < kAllMiniGames.size(); ++i) {
        const MiniGameID game = kAllMiniGames[i];
        const auto plays = stats(game).plays;
        const auto best = stats(choice).plays;
        // On equal plays the later display name replaces the choice: with 3 plays each, Dance Run
        // gives way to Sky Buds.
        if (plays > best || (plays == best && miniGameDisplayName(choice) < miniGameDisplayName(game))) choice = game;
    }
    // With no plays at all, the ties still move the choice to Stack the Speakers, so the count has
    // to be checked before returning it.
    if (stats(choice).plays > 0) return choice;
    return std::nullopt;
}

std::optional<std::pair<MiniGameID, double>> MiniGameStatsSummary::personalBestRun() const {
    std::optional<std::pair<MiniGameID, double>> best;
    for (auto game : kAllMiniGames) {
        const auto shortest = stats(game).shortest;
        if (!shortest) continue;
        // The strict comparison keeps the earlier game when two shortest runs are equal.
        if (!best || *shortest < best->second) best = std::make_pair(game, *shortest);
    }
    return best;
}

void MiniGameStatsWire::encode(WireWriter& writer) const {
    writer.appendUInt8(1);
    writer.appendFixedString(name, kNameBytes);
    // 255 stands for no last game; decode gets nothing back for it because miniGameFromIndex
    // rejects indices above 7.
    writer.appendUInt8(summary.lastPlayed ? miniGameIndex(*summary.lastPlayed) : 255);
    writer.appendUInt32(epochSeconds(summary.lastPlayedAt));
    writer.appendUInt8(8);
    for (auto game : kAllMiniGames) {
        const MiniGameStats s = summary.stats(game);
        writer.appendUInt16(clampedCount(s.plays));
        writer.appendUInt16(roundedSeconds(s.time, 0));
        writer.appendUInt16(clampedCount(s.best));
        writer.appendUInt16(roundedSeconds(s.longest, 0));
        // The low bound of 1 turns a run of 0.2 s into 1.
        writer.appendUInt16(s.shortest ? roundedSeconds(*s.shortest, 1) : kNoShortest);
        writer.appendUInt16(clampedCount(s.rage));
    }
}

std::optional<MiniGameStatsWire> MiniGameStatsWire::decode(WireReader& reader) {
    // The head is 1 + 32 + 1 + 4 + 1 = 39 bytes, so this one check covers the unchecked
    // dereferences up to the entry count.
    if (!reader.has(kHeadBytes)) return std::nullopt;
    const std::uint8_t version = *reader.readUInt8();
    if (version == 0) return std::nullopt;
    MiniGameStatsWire record;
    record.name = reader.readFixedString(kNameBytes);
    const std::uint8_t lastPlayed = *reader.readUInt8();
    const std::uint32_t lastPlayedAt = *reader.readUInt32();
    const std::uint8_t count = *reader.readUInt8();
    for (unsigned i = 0; i < count; ++i) {
        // A short entry rejects the whole record, even one past the eighth whose values would be
        // ignored.
        if (!reader.has(kEntryBytes)) return std::nullopt;
        const std::uint16_t plays = *reader.readUInt16();
        const std::uint16_t time = *reader.readUInt16();
        const std::uint16_t best = *reader.readUInt16();
        const std::uint16_t longest = *reader.readUInt16();
        const std::uint16_t shortest = *reader.readUInt16();
        const std::uint16_t rage = *reader.readUInt16();
        auto game = miniGameFromIndex(static_cast<std::uint8_t>(std::min(i, 255u)));
        // The skip comes after the six reads so that the reader still moves past the entry and
        // ends up behind the record.
        if (i > 7 || !game) continue;
        MiniGameStats s;
        s.plays = plays;
        s.time = time;
        s.best = best;
        s.longest = longest;
        if (shortest != kNoShortest) s.shortest = static_cast<double>(shortest);
        s.rage = rage;
        // Each accepted entry is stored even if all zero, so a game missing before encoding is
        // present with zero stats after decoding, and the two summaries compare unequal.
        record.summary.games[*game] = s;
    }
    record.summary.lastPlayed = miniGameFromIndex(lastPlayed);
    if (lastPlayedAt != 0) record.summary.lastPlayedAt = MiniGameDate{std::chrono::seconds{lastPlayedAt}};
    return record;
}

}  // namespace velvane::protocol
