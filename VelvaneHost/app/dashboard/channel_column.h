#pragma once
// One channel column of the live dashboard as pure values: its fill and ink, what it plays,
// the headphone badges, the skip badge, the listener count, whether its level bars move and
// until when its reaction bubbles are still visible; and the texts drawn from those values.
// Derived from the engine's published state only. Plain C++; any thread.

#include "engine/published_state.h"
#include "protocol/channel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::app {

// The card's fill: the bright channel colour while it streams, the slate otherwise.
enum class ColumnFill : int { red = 0, green = 1, blue = 2, slate = 3 };
// The card's default foreground: white on red and blue, the green ink on green, muted text on
// the slate.
enum class ColumnInk : int { white = 0, greenInk = 1, mutedText = 2 };

struct ChannelColumn {
    protocol::VelvaneChannel channel = protocol::VelvaneChannel::red;
    bool isStreaming = false;
    ColumnFill fill = ColumnFill::slate;
    ColumnInk ink = ColumnInk::mutedText;
    std::optional<std::string> djName;  // the DJ holding the channel, as published
    std::string sourceTitle;            // what the channel plays when no DJ holds it
    bool muted = false;                 // in the headphone monitor's mute mask
    bool soloed = false;                // in its solo mask
    bool heard = false;                 // the monitored channel
    bool barsActive = false;            // streaming, and the monitor is not on another channel
    std::int64_t skips = 0;             // guests asking for a skip; 0 shows no badge
    std::int64_t skipListeners = 0;     // listeners the reaction summary counted
    std::int64_t listeners = 0;         // guests on the channel now
    // Wall-clock milliseconds since the epoch at which the channel's last bubble has faded
    // out completely; 0 without bubbles.
    double bubblesUntilMs = 0;
    friend bool operator==(const ChannelColumn&, const ChannelColumn&) = default;
};

// The column of each published channel, in published order (red, green, blue).
[[nodiscard]] std::vector<ChannelColumn> channelColumns(const engine::HostPublishedState& state);
[[nodiscard]] ChannelColumn channelColumn(const engine::HostPublishedState& state, const engine::ChannelState& channel);

// "● LIVE" while streaming, else "OFF".
[[nodiscard]] std::string_view statusText(bool isStreaming) noexcept;
// "DJ · " and the DJ's name (as the caller will show it) when a DJ holds the channel, else the
// source title.
[[nodiscard]] std::string sourceLine(const std::optional<std::string>& shownDJName, std::string_view sourceTitle);
// "⏩ 3"; empty for no skips.
[[nodiscard]] std::string skipBadgeText(std::int64_t skips);
// The skip badge's help ("3 of 5 want a skip") is panels::skipHelpText.
// "4 listening".
[[nodiscard]] std::string listenersName(std::int64_t listeners);
// The "Waiting for listeners…" line keeps its space: 0 with listeners, else 0.55 streaming and
// 0.4 off.
[[nodiscard]] double waitingOpacity(std::int64_t listeners, bool isStreaming) noexcept;

// The level bars' colour on the card, whatever the card's ink: white at opacity 0.8 while
// they move (barsActive), else an opaque grey of white level 0.24. The bars dim themselves
// further while still (panels/level_bars_rules.h).
struct LevelBarsColour {
    double white = 0;  // the sRGB white level of every component
    double opacity = 1;
    friend bool operator==(const LevelBarsColour&, const LevelBarsColour&) = default;
};
[[nodiscard]] LevelBarsColour levelBarsColour(bool barsActive) noexcept;

// The help texts (tooltips) and accessible names of the column's badges and open button.
struct ChannelColumnTexts {
    std::string name;  // "RED"
    std::string muteHelp, muteName;
    std::string soloHelp, soloName;
    std::string heardHelp, heardName;
    std::string openHelp, openName;
};
[[nodiscard]] ChannelColumnTexts channelColumnTexts(protocol::VelvaneChannel channel);

}  // namespace velvane::app
