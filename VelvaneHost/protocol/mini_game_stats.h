#pragma once
// Lobby mini-game statistics as a guest's phone reports them in guestStats, and their wire
// record: a version byte, a fixed 32-byte name, the last game and its date, and one 12-byte
// entry per game. The host stores the summary unchanged in the guest's record. Plain values.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/wire_reader.h"
#include "protocol/wire_writer.h"

namespace velvane::protocol {

// The eight lobby games; the declaration order is every iteration's order and the index the
// wire carries.
enum class MiniGameID : std::uint8_t {
    danceRun = 0,
    headphoneFlap = 1,
    floorClimb = 2,
    lightKeys = 3,
    djSays = 4,
    colorMatch = 5,
    stackSpeakers = 6,
    lightCycle = 7,
};

inline constexpr std::array<MiniGameID, 8> kAllMiniGames{
    MiniGameID::danceRun, MiniGameID::headphoneFlap, MiniGameID::floorClimb, MiniGameID::lightKeys,
    MiniGameID::djSays,   MiniGameID::colorMatch,    MiniGameID::stackSpeakers, MiniGameID::lightCycle};

[[nodiscard]] constexpr std::uint8_t miniGameIndex(MiniGameID game) noexcept { return static_cast<std::uint8_t>(game); }
[[nodiscard]] constexpr std::optional<MiniGameID> miniGameFromIndex(std::uint8_t index) noexcept {
    if (index > 7) return std::nullopt;
    return static_cast<MiniGameID>(index);
}
// The stable id ("dance-run", "headphone-flap", …, "color-beat" for lightKeys).
[[nodiscard]] std::string_view miniGameRawValue(MiniGameID game) noexcept;
[[nodiscard]] std::optional<MiniGameID> miniGameFromRawValue(std::string_view raw) noexcept;
// "Dance Run", "Sky Buds", "Floor Climb", "Light Keys", "DJ Says", "Color Match",
// "Stack the Speakers", "Light Cycle".
[[nodiscard]] std::string_view miniGameDisplayName(MiniGameID game) noexcept;

using MiniGameDate = std::chrono::system_clock::time_point;

// One guest's statistics for one game. Times are seconds.
struct MiniGameStats {
    std::int64_t plays = 0;
    double time = 0;
    double longest = 0;
    std::optional<double> shortest;
    std::int64_t rage = 0;
    std::optional<MiniGameDate> last;  // not carried by the wire
    std::int64_t best = 0;

    friend bool operator==(const MiniGameStats&, const MiniGameStats&) = default;
};

struct MiniGameStatsSummary {
    std::map<MiniGameID, MiniGameStats> games;  // a game may be missing
    std::optional<MiniGameID> lastPlayed;
    std::optional<MiniGameDate> lastPlayedAt;

    // The stored stats, or zero stats for a missing game.
    [[nodiscard]] MiniGameStats stats(MiniGameID game) const;
    [[nodiscard]] std::int64_t totalPlays() const;
    [[nodiscard]] std::int64_t totalRage() const;
    [[nodiscard]] double totalTime() const;
    // The games played exactly once, in declaration order.
    [[nodiscard]] std::vector<MiniGameID> onePlayGames() const;
    // Most plays; a tie goes to the display name that sorts last by character code. Nothing
    // when no game has been played.
    [[nodiscard]] std::optional<MiniGameID> favoriteGame() const;
    // The smallest shortest run; the earlier game wins a tie. Nothing when no game has one.
    [[nodiscard]] std::optional<std::pair<MiniGameID, double>> personalBestRun() const;

    friend bool operator==(const MiniGameStatsSummary&, const MiniGameStatsSummary&) = default;
};

// The record after the guest id in guestStats: always 135 bytes as written.
struct MiniGameStatsWire {
    static constexpr std::size_t kNameBytes = 32;
    static constexpr std::size_t kHeadBytes = 39;
    static constexpr std::size_t kEntryBytes = 12;
    static constexpr std::size_t kWireBytes = kHeadBytes + 8 * kEntryBytes;
    static constexpr std::uint16_t kNoShortest = 0xFFFF;

    std::string name;
    MiniGameStatsSummary summary;

    // Never fails: values are rounded (halves away from zero) and clamped to 16 bits; a
    // present shortest run is kept at 1 or more, since 65535 means none.
    void encode(WireWriter& writer) const;
    // Needs 39 bytes and a non-zero version; each announced entry needs 12 bytes. Entries past
    // the eighth are read and ignored.
    [[nodiscard]] static std::optional<MiniGameStatsWire> decode(WireReader& reader);

    friend bool operator==(const MiniGameStatsWire&, const MiniGameStatsWire&) = default;
};

}  // namespace velvane::protocol
