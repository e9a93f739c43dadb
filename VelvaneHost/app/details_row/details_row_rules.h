#pragma once
// The live dashboard's details row (SYNC card, WEAK CONNECTIONS, crowd reactions), monitor
// strip, DJ and channel requests as pure values of the published state, and the texts drawn
// from them. Plain C++; any thread.

#include "dj/host/remote_dj_info.h"
#include "engine/guest_info.h"
#include "engine/published_state.h"
#include "extras/reaction_summary.h"
#include "panels/link_panel_text.h"
#include "platform/clock.h"
#include "protocol/channel.h"
#include "protocol/uuid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::app {

// --- SYNC card ---
// The card's colours: the dot green, yellow or red (good, fair, poor) and the summary's ink.
enum class SyncTone : int { good = 0, fair = 1, poor = 2 };
[[nodiscard]] SyncTone syncTone(engine::GuestSyncQuality quality) noexcept;
// The summary's ink on the card's panel (#1F1F1F): good the bright green and fair the yellow of
// the dot (contrast 9.7 and 11.7), poor white (16.5). The dark green and yellow inks, made for
// text on those fills, would give 1.04 and 1.11 on the panel.
[[nodiscard]] panels::Rgb syncSummaryInk(SyncTone tone) noexcept;
// "In sync" without drifting guests, else "<n> drifting".
[[nodiscard]] std::string syncSummaryText(std::int64_t drifting);
struct SyncSummary {
    engine::GuestSyncQuality quality = engine::GuestSyncQuality::good;
    SyncTone tone = SyncTone::good;
    std::string text;
};
// The room's quality over the roster, its colours, and the text of its drifting count.
[[nodiscard]] SyncSummary syncSummary(const std::vector<engine::GuestInfo>& guests);
// The gear's badge and the panel's hint: the room is not in good sync, or the party is not
// advertised, or the monitor is heard while the headphone delay was never measured.
[[nodiscard]] bool syncWarning(engine::GuestSyncQuality quality, bool isAdvertising, bool hearWhatCrowdHears,
                               const std::optional<platform::WallTime>& listenerDelayMeasuredAt) noexcept;

// --- WEAK CONNECTIONS ---
// Rows the card shows before it scrolls.
inline constexpr int kWeakConnectionsVisibleRows = 8;

struct WeakConnectionRow {
    protocol::Uuid id;
    std::string name;     // the guest's shown name (the placeholder rule), as published
    std::string channel;  // "RED", "GREEN", "BLUE" or "—"
    friend bool operator==(const WeakConnectionRow&, const WeakConnectionRow&) = default;
};
// One row per weak guest, in roster order.
[[nodiscard]] std::vector<WeakConnectionRow> weakConnectionRows(const std::vector<engine::GuestInfo>& guests);
// "RED", "GREEN", "BLUE"; "—" without a channel.
[[nodiscard]] std::string_view guestChannelText(std::optional<protocol::VelvaneChannel> channel) noexcept;

// --- Crowd reactions ---
inline constexpr std::size_t kMaxReactionTiles = 8;
// The width of a tile's channel bars, and the narrowest a bar gets.
inline constexpr double kReactionBarsWidth = 22;
inline constexpr double kReactionBarMinWidth = 3;

struct ReactionTile {
    std::string emoji;  // as published
    std::int64_t count = 0;
    std::array<double, 3> barWidths{};  // red, green, blue
    bool outlined = false;              // the thumbs-down tile
    friend bool operator==(const ReactionTile&, const ReactionTile&) = default;
};
struct CrowdReactions {
    std::vector<ReactionTile> tiles;  // at most kMaxReactionTiles, in display order
    std::int64_t more = 0;            // emoji with a count beyond the tiles shown
    friend bool operator==(const CrowdReactions&, const CrowdReactions&) = default;
};
[[nodiscard]] CrowdReactions crowdReactions(const extras::VelvaneReactionSummary& summary);
// The larger of 3 and 22 × n / max(1, r + g + b).
[[nodiscard]] double reactionBarWidth(std::int64_t n, std::int64_t red, std::int64_t green, std::int64_t blue) noexcept;
// "12 total · 3 types".
[[nodiscard]] std::string crowdCountsText(std::int64_t total, std::int64_t types);
// "+1".
[[nodiscard]] std::string moreReactionsText(std::int64_t more);

// --- Monitor strip ---
struct MonitorChannelRow {
    protocol::VelvaneChannel channel = protocol::VelvaneChannel::red;
    bool monitored = false;     // the monitor plays this channel now
    std::string blockedReason;  // why it cannot be monitored; empty when it can
    bool muted = false;
    bool soloed = false;
    friend bool operator==(const MonitorChannelRow&, const MonitorChannelRow&) = default;
};
// Red, green, blue.
[[nodiscard]] std::vector<MonitorChannelRow> monitorChannelRows(const engine::ChannelsState& channels);

// --- DJ and channel requests ---
struct DJRequestRow {
    protocol::Uuid id;
    std::string name;                      // as published
    std::array<bool, 3> channelEnabled{};  // red, green, blue: no DJ holds it
    friend bool operator==(const DJRequestRow&, const DJRequestRow&) = default;
};
// One row per pending DJ, in the engine's order. A channel button is enabled while no DJ of
// `seated` holds that channel.
[[nodiscard]] std::vector<DJRequestRow> djRequestRows(const std::vector<dj::RemoteDJInfo>& pending,
                                                      const std::vector<dj::RemoteDJInfo>& seated);
// Whether no DJ of `seated` holds the channel.
[[nodiscard]] bool channelFreeForDJ(const std::vector<dj::RemoteDJInfo>& seated,
                                    protocol::VelvaneChannel channel) noexcept;

struct ChannelRequestRow {
    protocol::Uuid id;
    std::string name;  // as published
    std::optional<protocol::VelvaneChannel> requested;
    friend bool operator==(const ChannelRequestRow&, const ChannelRequestRow&) = default;
};
// One row per seated DJ that asked for another channel, in the engine's order.
[[nodiscard]] std::vector<ChannelRequestRow> channelRequestRows(const std::vector<dj::RemoteDJInfo>& seated);
// "<name> → RED"; nothing after the arrow without a requested channel. The name as the caller
// shows it.
[[nodiscard]] std::string channelRequestText(std::string_view shownName,
                                             std::optional<protocol::VelvaneChannel> requested);

}  // namespace velvane::app
