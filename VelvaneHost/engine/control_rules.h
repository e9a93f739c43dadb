#pragma once
// The rules behind the click mode, the stream settings and the headphone monitor controls, as
// pure functions of the published values, so the engine's operations and the views agree and
// each rule is tested as a table.
//
// Units: delays in ms (double) unless named ...Ns (host ns); bit rates in bit/s. Safe on any
// thread: they read only their arguments.

#include "engine/published_state.h"
#include "platform/clock.h"
#include "protocol/channel_mask.h"
#include "protocol/sync_check_state_wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::engine {

// --- Click mode ---
inline constexpr std::uint32_t kClickBPM = 60;
inline constexpr std::uint32_t kClickBeats = 240;
inline constexpr std::uint64_t kClickLeadNs = 2'000'000'000;  // first beat after the request
inline constexpr std::uint64_t kClickSkipNs = 2'000'000;       // beats this close or past are not played
inline constexpr const char* kClickPlayingStatus = "Playing click at 60 BPM \u00B7 4/4";

struct ScheduledClick {
    std::size_t beat = 0;
    platform::HostNanos renderNs = 0;  // the beat minus the output latency
    bool accent = false;               // every fourth beat from the first
    friend bool operator==(const ScheduledClick&, const ScheduledClick&) = default;
};

// The clicks to hand the local player: beat i at beats[i] - latencyNs, kept only when that
// lies more than kClickSkipNs after nowNs.
[[nodiscard]] std::vector<ScheduledClick> clickSchedule(const std::vector<platform::HostNanos>& beats,
                                                        std::uint64_t latencyNs, platform::HostNanos nowNs);

// --- Stream settings ---
// 300 ... 1500 ms; below, or not a number, gives 300.
[[nodiscard]] double clampedBufferDelayMs(double ms) noexcept;
// 128000 ... 160000 bit/s; below, or not a number, gives 128000.
[[nodiscard]] double clampedOpusBitrate(double bitsPerSecond) noexcept;
// The delay the send path adds, in ns: at least 300 ms -> min(ms, 1500) x 1e6 rounded half away
// from zero; anything else (below 300, not a number) 300 ms.
[[nodiscard]] std::uint64_t bufferDelayNs(double ms) noexcept;

// --- Sync-check beat grid ---
// The grid guests are told, from the published channels, the buffer delay and the sync-check
// click's start (host ns, 0 while stopped):
//   no channel has the Sync Check source               255, 0, 0,                60, 0
//   its channel is not streaming                       c,   0, 0,                60, 240
//   it streams, the click has not started              c,   1, 0,                60, 240
//   it streams and the click started at T              c,   1, T + the delay ns, 60, 240
// A channel a DJ holds (djHeld, the seat board's occupied channels) plays the DJ, not the
// click, whatever its source: it counts as no channel (255, 0, 0, 60, 0).
[[nodiscard]] protocol::SyncCheckStateWire syncCheckGrid(const std::array<ChannelState, 3>& channels,
                                                         double bufferDelayMs, std::uint64_t clickStartNs,
                                                         protocol::ChannelMask djHeld = 0);

// --- Headphone monitor ---
// Shown instead of monitoring a channel that plays this computer's own audio.
inline constexpr std::string_view kMonitorBlockedText =
    "This computer\u2019s audio is already in your speakers \u2014 monitor off so it isn\u2019t captured back.";

// The guard text for a channel whose source is this computer's audio (streaming or not).
[[nodiscard]] std::optional<std::string_view> monitorBlockedReason(const ChannelsState& state, VelvaneChannel channel);
// None while the monitor is off; with a solo bit, the lowest soloed channel (none when no
// channel's bit is among those set); else the monitored channel.
[[nodiscard]] std::optional<VelvaneChannel> monitoredChannel(const ChannelsState& state);
[[nodiscard]] bool isMonitorMuted(const ChannelsState& state, VelvaneChannel channel);
[[nodiscard]] bool isMonitorSoloed(const ChannelsState& state, VelvaneChannel channel);
// The monitor is on, or any mute or solo bit is set.
[[nodiscard]] bool monitorInUse(const ChannelsState& state);

// A listener-delay measurement is due: never measured, or the output's latency moved by more
// than 0.05 ms from the one recorded.
[[nodiscard]] bool listenerDelayNeedsMeasuring(const std::optional<platform::WallTime>& measuredAt,
                                               double recordedMs, double latencySeconds) noexcept;

// --- Sync tools ---
// The channel "Resync everyone" acts on: the one given, else the focused channel page's, else
// the monitored channel.
[[nodiscard]] VelvaneChannel resyncEveryoneTarget(std::optional<VelvaneChannel> given,
                                                  std::optional<VelvaneChannel> focused, VelvaneChannel monitor) noexcept;
// The channels the safe source goes to: the focused channel; else every channel streaming a
// source other than off, in channel order; else the monitored channel.
[[nodiscard]] std::vector<VelvaneChannel> safeSourceTargets(const ChannelsState& state,
                                                            std::optional<VelvaneChannel> focused);
// "RED,GREEN": channel words joined by commas.
[[nodiscard]] std::string channelWords(const std::vector<VelvaneChannel>& channels);

// --- Guests ---
// At least one guest speaks a protocol older than 2.
[[nodiscard]] bool hasOutdatedGuests(const std::vector<GuestInfo>& guests) noexcept;

// The first streaming channel playing the source, else the first playing it, else none.
[[nodiscard]] std::optional<VelvaneChannel> channelPlaying(const std::array<ChannelState, 3>& channels,
                                                           const protocol::VelvaneAudioSource& source);

}  // namespace velvane::engine
