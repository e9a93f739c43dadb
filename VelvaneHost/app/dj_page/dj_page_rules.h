#pragma once
// What the DJ page shows, as pure functions of the DJ engine's published values: the page's
// tones, which face shows, the link pill and the sync warning, the gain row, the channel label,
// the listener cards' quality, the crowd reactions' tiles and columns, and the resync-everyone
// button's pause. The page's QML draws these; nothing here knows Qt. Safe on any thread.

#include "dj/role/dj_model.h"
#include "engine/sync_tools_model.h"
#include "network/network_link.h"
#include "platform/clock.h"
#include "protocol/channel.h"
#include "protocol/dj_wire.h"
#include "protocol/reaction_wire.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::app {

// The page's background: paused wins, then the channel's colour while live, else the dark page.
enum class DJPageTone : std::uint8_t { paused, red, green, blue, dark };
// The ink every text inherits: grey-blue while paused, dark green on the live green page, else white.
enum class DJPageInk : std::uint8_t { muted, greenInk, white };

[[nodiscard]] DJPageTone djPageTone(bool sendPaused, std::optional<protocol::VelvaneChannel> channel,
                                    dj::DJPhase phase) noexcept;
[[nodiscard]] DJPageInk djPageInk(bool sendPaused, std::optional<protocol::VelvaneChannel> channel,
                                  dj::DJPhase phase) noexcept;
// "paused", "red", "green", "blue", "dark"; "muted", "greenInk", "white".
[[nodiscard]] std::string_view rawValue(DJPageTone tone) noexcept;
[[nodiscard]] std::string_view rawValue(DJPageInk ink) noexcept;

// The booth shows from the request until the DJ leaves (requesting, waiting, live, dropped);
// browse, denied and kicked show the join screen.
[[nodiscard]] bool djShowsBooth(dj::DJPhase phase) noexcept;

// The link pill. rtt: "<1 ms" below 1 ms, else whole milliseconds "12 ms". loss: "0% loss"
// below 0.05 %, else one decimal "0.5% loss".
[[nodiscard]] std::string djRttText(std::uint64_t rttNs);
[[nodiscard]] std::string djLossText(double lossPercent);
// "<rtt> · <loss>", and the accessible "Connection <rtt>, <loss>".
[[nodiscard]] std::string djLinkPillText(std::uint64_t rttNs, double lossPercent);
[[nodiscard]] std::string djLinkAccessibleName(std::uint64_t rttNs, double lossPercent);

enum class DJLinkDot : std::uint8_t { green, yellow, red };
// The link's one grade, the one the network chip shows while linked (the engine grades the
// round trip, its jitter and the loss): good green, ok yellow, weak red; without a link, red.
[[nodiscard]] DJLinkDot djLinkDot(bool connected, network::GuestSignalQuality linkGrade) noexcept;
[[nodiscard]] std::string_view rawValue(DJLinkDot dot) noexcept;  // "green", "yellow", "red"
// What the booth's link pill and the network chip show of one reading of the link, so the dot,
// the word and the figures agree:
// - no link (asking, retrying, after the seat ended): a red dot and "No link", no figures; the
//   chip grades the Wi-Fi signal (-60 dBm or more good, -72 to -61 ok, below weak), or OK
//   without one, as the engine does once it checks again: the last link's grade described a
//   link that is gone;
// - linked, nothing measured yet (no usable round trip nor loss figure): "Measuring…" beside
//   the engine's grade;
// - measured: the figures, beside the worse of the engine's grade (round trip, jitter and loss,
//   as of its last check) and the grade of the figures shown.
// The pill's dot is the chip's grade (good green, ok yellow, weak red).
struct DJLinkShown {
    DJLinkDot dot = DJLinkDot::red;
    std::string pillText;
    std::string accessibleName;
    network::GuestSignalQuality chipQuality = network::GuestSignalQuality::ok;
    friend bool operator==(const DJLinkShown&, const DJLinkShown&) = default;
};
[[nodiscard]] DJLinkShown djLinkShown(bool connected, std::uint64_t rttNs, double lossPercent,
                                      const network::NetworkLinkDisplay& display);
// The tools button's badge and the tools panel's warning: loss of 0.5 % or more, or no link.
[[nodiscard]] bool djSyncWarning(bool connected, double lossPercent) noexcept;

// The gain slider's range and step.
inline constexpr double kDJGainMinDb = -12.0;
inline constexpr double kDJGainMaxDb = 12.0;
inline constexpr double kDJGainStepDb = 0.5;
// What the page stores for a slider value: clamped to -12...+12 (not a number gives 0).
[[nodiscard]] double djClampedGainDb(double gainDb) noexcept;
// The gain with its sign always written and one decimal: "+0.0 dB", "-12.0 dB".
[[nodiscard]] std::string djGainLabel(double gainDb);

// "RED", "GREEN", "BLUE"; "WAITING" without a channel.
[[nodiscard]] std::string_view djChannelLabel(std::optional<protocol::VelvaneChannel> channel) noexcept;
// The booth header's title: the party name, or "Party" when it is empty.
[[nodiscard]] std::string djPartyTitle(std::string_view partyName);

// A listener card's quality from the host's byte: 1 "good", 3 "poor", anything else "fair".
[[nodiscard]] std::string_view djGuestQuality(std::uint8_t syncQuality) noexcept;
// A listener card's name: the row's name, or "Guest" when it is empty.
[[nodiscard]] std::string djGuestName(std::string_view name);

// One tile of the crowd reactions: an emoji of the display order and its total over all
// channels (0 when it has none).
struct DJReactionTile {
    std::string emoji;
    std::int64_t total = 0;
    friend bool operator==(const DJReactionTile&, const DJReactionTile&) = default;
};
inline constexpr std::size_t kDJReactionTiles = 8;
inline constexpr std::size_t kDJReactionColumnLines = 3;
// The tiles of the first eight entries of `order`.
[[nodiscard]] std::vector<DJReactionTile> djReactionTiles(const std::vector<std::string>& order,
                                                          const std::map<std::string, std::int64_t>& totals);
// One line of a channel's reactions: the emoji, a blank and the count ("%lld"). The emoji and
// the rest are drawn apart, the emoji in the colour emoji font.
struct DJReactionLine {
    std::string emoji;
    std::string countText;  // the blank and the count
    friend bool operator==(const DJReactionLine&, const DJReactionLine&) = default;
};
// Per channel (red, green, blue) the first three of its reactions in list order.
[[nodiscard]] std::array<std::vector<DJReactionLine>, 3> djReactionColumns(
    const std::vector<protocol::VelvaneReactionCount>& reactions);

// "Resync everyone": usable when no pause runs (none, or host time reached its end).
[[nodiscard]] bool djEveryoneResyncEnabled(std::optional<platform::HostNanos> pauseEndsNs,
                                           platform::HostNanos nowNs) noexcept;

// What the page runs for a sync-tools action (the engine's raw action value); none for any
// other value, which the page ignores.
using DJToolsOperation = engine::DJToolsOperation;
[[nodiscard]] std::optional<DJToolsOperation> djToolsOperation(std::string_view action) noexcept;

}  // namespace velvane::app
